/*
 * Converts stored numbers into instants for six epochs and formats instants as text. Each epoch is
 * a row of kRules giving its unit and its zero. DateOf scales a value into 128-bit nanoseconds
 * since 1970, and InstantOf splits that into seconds and nanoseconds, dropping anything outside
 * years 1 to 9999. PlausibleDateReadings runs every epoch through DateOf and keeps what
 * IsPlausible accepts; DateText builds the civil digits through CivilFromDays.
 */
#include "viewer/date_readings.h"

#include <cmath>
#include <ctime>

namespace {

using Wide = __int128;

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// 0001-01-01 00:00 and 10000-01-01 00:00 UTC, in seconds since 1970.
constexpr int64_t kFirstSecond = -62135596800;
constexpr int64_t kEndSecond = 253402300800;
// Beyond this no epoch puts a number inside years 1 to 9999 (FILETIME, the finest
// unit from the earliest start, reaches 2.7e18); below it a double's whole part
// fits an int64.
constexpr double kLargestReal = 4e18;

struct EpochRule {
  DateEpoch epoch;
  std::u16string_view name;
  std::string_view key;
  int64_t unit_nanoseconds;
  int64_t start_second;  // the epoch's zero, in seconds since 1970
  // How finely a real's fraction of a unit is kept.
  int64_t real_quantum_nanoseconds;
};

// 1601-01-01 and 2001-01-01 in seconds since 1970; Julian day 0 is -4713-11-24
// 12:00 (2440587.5 days before 1970).
constexpr int64_t k1601 = -11644473600;
constexpr int64_t k2001 = 978307200;
constexpr int64_t kJulianDayZero = -210866760000;

// The quantum is a microsecond for most epochs, 100 ns for FILETIME (whose unit is already 100
// ns), and a millisecond for Julian days.
constexpr EpochRule kRules[] = {
    {DateEpoch::UnixSeconds, u"Unix seconds", "unix-seconds", kNanosPerSecond, 0, 1000},
    {DateEpoch::UnixMilliseconds, u"Unix milliseconds", "unix-milliseconds", 1'000'000, 0, 1000},
    {DateEpoch::WebKitMicroseconds, u"WebKit/Chrome microseconds", "webkit-microseconds", 1000, k1601, 1000},
    {DateEpoch::MacAbsoluteTime, u"Mac absolute time", "mac-absolute-time", kNanosPerSecond, k2001, 1000},
    {DateEpoch::JulianDay, u"Julian day", "julian-day", 86400 * kNanosPerSecond, kJulianDayZero, 1'000'000},
    {DateEpoch::WindowsFileTime, u"Windows FILETIME", "windows-filetime", 100, k1601, 100},
};

// An epoch missing from kRules falls back to the first row, Unix seconds.
const EpochRule& RuleOf(DateEpoch epoch) {
  for (const EpochRule& rule : kRules)
    if (rule.epoch == epoch) return rule;
  return kRules[0];
}

// Nanoseconds since 1970 as an instant, when inside years 1 to 9999.
std::optional<DateInstant> InstantOf(Wide nanoseconds) {
  // Division truncates toward zero, so a negative remainder is moved into range by borrowing a
  // second: -1 ns becomes second -1 plus 999'999'999 ns.
  Wide seconds = nanoseconds / kNanosPerSecond;
  Wide rest = nanoseconds % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  if (seconds < kFirstSecond || seconds >= kEndSecond) return std::nullopt;
  return DateInstant{static_cast<int64_t>(seconds), static_cast<int32_t>(rest)};
}

// The value is widened before multiplying: the 1601 zero of about -1.16e10 s is about -1.16e19 ns,
// which is past the int64 range.
Wide StartNanoseconds(const EpochRule& rule) { return Wide{rule.start_second} * kNanosPerSecond; }

struct Civil {
  int64_t year;
  unsigned month, day;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's
// days-to-civil).
Civil CivilFromDays(int64_t days) {
  // The shift makes each counted year start in March, so a leap day falls at the year's end. An
  // era is 400 years of 146097 days, and subtracting 146096 before dividing floors negative
  // counts, so day_of_era stays within 0..146096.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February belong to the March-based year before the calendar year, hence the added
  // 1.
  return {static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Digits are gathered lowest first, then written out in reverse after zero padding up to width.
// value must not be negative, and 0 still writes one digit.
void AppendDigits(std::u16string& out, int64_t value, int width) {
  char16_t digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 24);
  for (int pad = count; pad < width; ++pad) out += u'0';
  while (count > 0) out += digits[--count];
}

// Rounds toward negative infinity: FloorDiv(-1, 86400) is -1, so DateText places second -1 at
// second_of_day 86399 of the day before.
int64_t FloorDiv(int64_t value, int64_t by) {
  const int64_t quotient = value / by;
  return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

}  // namespace

std::u16string_view EpochName(DateEpoch epoch) { return RuleOf(epoch).name; }

std::string_view EpochKey(DateEpoch epoch) { return RuleOf(epoch).key; }

std::optional<DateEpoch> EpochFromKey(std::string_view key) {
  for (const EpochRule& rule : kRules)
    if (rule.key == key) return rule.epoch;
  return std::nullopt;
}

// The product is taken in 128 bits, so even the Julian day unit times any int64 fits.
std::optional<DateInstant> DateOf(DateEpoch epoch, int64_t value) {
  const EpochRule& rule = RuleOf(epoch);
  return InstantOf(Wide{value} * rule.unit_nanoseconds + StartNanoseconds(rule));
}

std::optional<DateInstant> DateOf(DateEpoch epoch, double value) {
  // Values of 4e18 or more are refused before the whole part is cast to int64, which could not
  // hold them.
  if (!std::isfinite(value) || std::fabs(value) >= kLargestReal) return std::nullopt;
  const EpochRule& rule = RuleOf(epoch);
  const double whole = std::floor(value);
  // floor keeps the fraction non-negative for negative values: -1.25 splits into -2 and 0.75.
  const double fraction = value - whole;  // 0 <= fraction < 1
  // For Unix seconds 1.5, the fraction 0.5 times 1e9 ns over a 1000 ns quantum is 500000 quanta,
  // which is 500'000'000 ns. A fraction that rounds up to a whole unit simply carries into the
  // next unit.
  const double quanta = std::round(fraction * static_cast<double>(rule.unit_nanoseconds) /
                                   static_cast<double>(rule.real_quantum_nanoseconds));
  const Wide fraction_nanoseconds = static_cast<Wide>(quanta) * rule.real_quantum_nanoseconds;
  return InstantOf(static_cast<Wide>(static_cast<int64_t>(whole)) * rule.unit_nanoseconds + fraction_nanoseconds +
                   StartNanoseconds(rule));
}

bool IsPlausible(const DateInstant& instant) {
  return instant.seconds >= kPlausibleFirstSecond && instant.seconds < kPlausibleEndSecond;
}

namespace {

template <typename Number>
std::vector<DateReading> Readings(Number value) {
  std::vector<DateReading> readings;
  for (DateEpoch epoch : kDateEpochs) {
    const std::optional<DateInstant> instant = DateOf(epoch, value);
    if (instant && IsPlausible(*instant)) readings.push_back({epoch, *instant});
  }
  return readings;
}

}  // namespace

std::vector<DateReading> PlausibleDateReadings(int64_t value) { return Readings(value); }
std::vector<DateReading> PlausibleDateReadings(double value) { return Readings(value); }

std::u16string DateText(const DateInstant& instant, int32_t utc_offset_seconds) {
  // The offset moves only the wall-clock seconds; the nanoseconds are shown unchanged.
  const int64_t seconds = instant.seconds + utc_offset_seconds;
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t second_of_day = seconds - days * 86400;
  const Civil date = CivilFromDays(days);

  std::u16string text;
  if (date.year < 0) text += u'-';
  AppendDigits(text, date.year < 0 ? -date.year : date.year, 4);
  text += u'-';
  AppendDigits(text, date.month, 2);
  text += u'-';
  AppendDigits(text, date.day, 2);
  text += u' ';
  AppendDigits(text, second_of_day / 3600, 2);
  text += u':';
  AppendDigits(text, second_of_day / 60 % 60, 2);
  text += u':';
  AppendDigits(text, second_of_day % 60, 2);
  // Uses the shortest of 3, 6 or 9 digits that loses nothing: 500'000'000 ns gives .500, 250'000
  // gives .000250, and 1'500 gives .000001500.
  if (instant.nanoseconds != 0) {
    text += u'.';
    if (instant.nanoseconds % 1'000'000 == 0)
      AppendDigits(text, instant.nanoseconds / 1'000'000, 3);
    else if (instant.nanoseconds % 1000 == 0)
      AppendDigits(text, instant.nanoseconds / 1000, 6);
    else
      AppendDigits(text, instant.nanoseconds, 9);
  }
  if (utc_offset_seconds == 0) {
    text += u" UTC";
  } else {
    // The sign is written apart from the size: -19800 s is 330 minutes, which is written as
    // -05:30.
    const int32_t minutes = (utc_offset_seconds < 0 ? -utc_offset_seconds : utc_offset_seconds) / 60;
    text += utc_offset_seconds < 0 ? u" -" : u" +";
    AppendDigits(text, minutes / 60, 2);
    text += u':';
    AppendDigits(text, minutes % 60, 2);
  }
  return text;
}

// tm_gmtoff comes from the platform's struct tm; the result is 0 when localtime_r fails.
int32_t LocalUtcOffset(const DateInstant& instant) {
  const auto when = static_cast<std::time_t>(instant.seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}
