// The dates a stored number would be, read in the epochs that programs commonly
// store time in. Investigators meet these numbers bare in a table; the Value pane
// offers every reading that lands in a plausible span, and a list column can be
// set to show its numbers as dates of one epoch.
//
//   epoch                 unit              counted from               example
//   Unix seconds          1 s               1970-01-01 00:00 UTC       1700000000
//   Unix milliseconds     1 ms              1970-01-01 00:00 UTC       1700000000000
//   WebKit/Chrome         1 µs              1601-01-01 00:00 UTC       13345000000000000
//   Mac absolute time     1 s               2001-01-01 00:00 UTC       720000000
//   Julian day            1 day (86400 s)   -4713-11-24 12:00 UTC      2460000.5
//   Windows FILETIME      100 ns            1601-01-01 00:00 UTC       133450000000000000
//
// Conversions are exact for integers (128-bit arithmetic, so no 64-bit value can
// overflow them); a real is split into its whole units and the fraction, and the
// fraction rounded to the microsecond (the millisecond for Julian days, whose
// doubles carry no finer time). NaN and infinities have no date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class DateEpoch { UnixSeconds, UnixMilliseconds, WebKitMicroseconds, MacAbsoluteTime, JulianDay, WindowsFileTime };

inline constexpr DateEpoch kDateEpochs[] = {DateEpoch::UnixSeconds,     DateEpoch::UnixMilliseconds,
                                            DateEpoch::WebKitMicroseconds, DateEpoch::MacAbsoluteTime,
                                            DateEpoch::JulianDay,       DateEpoch::WindowsFileTime};

// An instant as seconds since 1970-01-01 00:00 UTC and the nanoseconds after them.
struct DateInstant {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;  // 0 .. 999'999'999
  bool operator==(const DateInstant&) const = default;
};

struct DateReading {
  DateEpoch epoch;
  DateInstant instant;
};

// The epoch's name as the program shows it ("Unix seconds", ...).
std::u16string_view EpochName(DateEpoch epoch);
// A stable key for settings ("unix-seconds", ...), and back; nullopt for an
// unknown key.
std::string_view EpochKey(DateEpoch epoch);
std::optional<DateEpoch> EpochFromKey(std::string_view key);

// The instant `value` names in `epoch`, for years 0001 to 9999; nullopt outside
// them (and for NaN and infinities).
std::optional<DateInstant> DateOf(DateEpoch epoch, int64_t value);
std::optional<DateInstant> DateOf(DateEpoch epoch, double value);

// The plausible span: 1990-01-01 00:00 UTC up to, not including, 2041-01-01.
inline constexpr int64_t kPlausibleFirstSecond = 631152000;
inline constexpr int64_t kPlausibleEndSecond = 2240611200;
bool IsPlausible(const DateInstant& instant);

// Every epoch in which `value` falls in the plausible span, in the order of
// kDateEpochs.
std::vector<DateReading> PlausibleDateReadings(int64_t value);
std::vector<DateReading> PlausibleDateReadings(double value);

// "YYYY-MM-DD HH:MM:SS" with the fraction that is not zero (3, 6 or 9 digits),
// shifted by `utc_offset_seconds` and followed by " UTC" for an offset of 0 or
// by the offset (" +02:00") otherwise.
std::u16string DateText(const DateInstant& instant, int32_t utc_offset_seconds = 0);

// The local time zone's offset from UTC at `instant`, in seconds.
int32_t LocalUtcOffset(const DateInstant& instant);
