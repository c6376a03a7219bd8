// The format probe.
//
// Signatures, compared over exactly their own length without regard to ASCII case:
//
//   format      signature                                            bytes  smallest file
//   3           "SQLite format 3"                                    15     512
//   2.1         "** This file contains an SQLite 2.1 database **"    47     1024
//
// Where the signatures are looked for, S being the file's length:
//   1. a 2.1 signature at offset 0 (files of 1024 bytes or more) decides at once, so
//      a 2.1 database that holds the text "SQLite format 3" in a row stays 2.1;
//   2. format 3: the first k in 0 .. S - 513;
//   3. format 2.1: the first k in 0 .. S - 1024.
//
// Format 3 header fields read by the probe (offsets from the signature, 100 bytes in
// all):
//
//   offset  width  meaning
//   16      2      page size, big-endian; 1 stands for 65536
//   56      4      text encoding, big-endian: 1 UTF-8, 2 UTF-16le, 3 UTF-16be
//                  (only its last byte, offset 59, is looked at)
//
// A page size field the pages contradict (or no valid size at all) is replaced by
// the size the pages agree on (page_size_check.h); the dialog shows that one.
//
// A format 2.1 database has 1024-byte pages and UTF-8 text; nothing of its header
// beyond the signature is read.
//
// A file holding neither signature whose pages still read as b-tree pages (page 1
// zeroed, the first bytes overwritten) is offered as a format 3 database that lost
// its header: version 3, the size the pages agree on, settings.Headerless.
#include "file_access/format_probe.h"

#include <array>
#include <string_view>

#include "file_access/byte_order.h"
#include "file_access/page_size_check.h"
#include "file_access/signature_search.h"

namespace {

constexpr std::string_view kFormat3Signature = "SQLite format 3";
constexpr std::string_view kFormat2Signature = "** This file contains an SQLite 2.1 database **";
constexpr uint64_t kFormat3SmallestFile = 512;
constexpr uint64_t kFormat2SmallestFile = 1024;

constexpr size_t kHeaderLength = 100;
constexpr size_t kPageSizeOffset = 16;
constexpr size_t kEncodingOffset = 59;
constexpr int64_t kFormat2PageSize = 1024;

constexpr char16_t kTooShort[] = u"File Format not supported, please select file again";
constexpr char16_t kNoSignature[] = u"The Database content is not in its appropriate form";
constexpr char16_t kInUse[] = u"The database file is used by other process.";
constexpr char16_t kNotDetected[] =
    u"Version cannot be detected.Please select the version to continue";
// Followed by the page size and kHeaderlessOfferEnd.
constexpr char16_t kHeaderlessOffer[] =
    u"No database header was found, but the file's pages read as database pages of ";
constexpr char16_t kHeaderlessOfferEnd[] =
    u" bytes: it is read as a format 3 database without its header (OK reads it).";

int64_t PageSizeField(const std::array<uint8_t, kHeaderLength>& header) {
  const uint32_t stored = byte_order::BigEndian16(&header[kPageSizeOffset]);
  // The 16-bit field cannot hold 65536; the format writes it as 1.
  return stored == 1 ? 65536 : static_cast<int64_t>(stored);
}

// The page-size checks read through a function, so that they can be tried on bytes
// that are not a source.
ReadBytesAt ReadsOf(Reader& source) {
  return [&source](uint64_t offset, uint8_t* out, uint32_t count) {
    return source.ReadAt(offset, out, count);
  };
}

void ReadFormat3Header(Reader& source, FileSettings& settings, ProbeDialog& dialog) {
  std::array<uint8_t, kHeaderLength> header{};
  // A header that cannot be read gives no field: zeros, and the pages decide.
  if (!source.ReadAt(settings.SignatureOffset, header.data(), kHeaderLength)) header.fill(0);
  settings.PageSize = PageSizeField(header);
  const ReadBytesAt read = ReadsOf(source);
  if (const uint64_t agreed = PageSizeThePagesAgreeOn(read, settings.SignatureOffset, source.size,
                                                      static_cast<uint64_t>(settings.PageSize));
      agreed != 0)
    settings.PageSize = static_cast<int64_t>(agreed);
  const uint8_t encoding = header[kEncodingOffset];
  settings.TextIsUtf8 = encoding == 1;
  settings.TextIsUtf16 = encoding == 2;
  dialog.SetEncodingButtons(settings.TextIsUtf8, settings.TextIsUtf16);
  dialog.SetPageSizeText(platform::ToDecimal(settings.PageSize));
}

// A file without a signature whose pages still read as b-tree pages: offered as a
// format 3 database that lost its header (page 1 zeroed, its first bytes
// overwritten). False, changing nothing, when the pages say nothing.
bool OfferHeaderlessRead(Reader& source, FileSettings& settings, ProbeDialog& dialog) {
  if (source.size < 2 * kFormat3SmallestFile) return false;
  const ReadBytesAt read = ReadsOf(source);
  const uint64_t page_size = PageSizeOfHeaderlessFile(read, source.size);
  if (page_size == 0) return false;
  settings.FormatVersion = 2;
  settings.SignatureOffset = 0;
  settings.PageSize = static_cast<int64_t>(page_size);
  settings.Headerless = true;
  dialog.SetVersionButtons(false, true);
  dialog.SetPageSizeText(platform::ToDecimal(settings.PageSize));
  dialog.ShowMessage(kHeaderlessOffer + platform::ToDecimalU(page_size) + kHeaderlessOfferEnd);
  return true;
}

void SetFormat2Settings(FileSettings& settings, ProbeDialog& dialog) {
  settings.TextIsUtf8 = true;
  dialog.SetEncodingButtons(true, false);
  settings.PageSize = kFormat2PageSize;
  dialog.SetPageSizeText(platform::ToDecimal(kFormat2PageSize));
}

}  // namespace

int32_t DetectFormatVersion(Reader& source, FileSettings& settings, ProbeDialog& dialog) {
  const uint64_t size = source.size;
  if (size < kFormat3SmallestFile) {
    dialog.ShowMessage(kTooShort);
    return 0;
  }
  if (size >= kFormat2SmallestFile && SignatureAt(source, kFormat2Signature, 0)) {
    settings.SignatureOffset = 0;
    return 1;
  }
  // Starts 0 .. S - 513; a file of exactly 512 bytes is searched at 0 only.
  const uint64_t last_format3_start =
      size > kFormat3SmallestFile ? size - (kFormat3SmallestFile + 1) : 0;
  if (auto at = FindSignature(source, kFormat3Signature, 0, last_format3_start)) {
    settings.SignatureOffset = *at;
    return 2;
  }
  if (size < kFormat2SmallestFile) {
    dialog.ShowMessage(kTooShort);
    return 0;
  }
  if (auto at = FindSignature(source, kFormat2Signature, 1, size - kFormat2SmallestFile)) {
    settings.SignatureOffset = *at;
    return 1;
  }
  dialog.ShowMessage(kNoSignature);
  return 0;
}

void ProbeDatabaseFile(FileSettings& settings, ProbeDialog& dialog) {
  std::unique_ptr<Reader> source = OpenReader(settings.DatabasePath);
  ProbeDatabaseSource(source.get(), settings, dialog);
}

void ProbeDatabaseSource(Reader* source, FileSettings& settings, ProbeDialog& dialog) {
  settings.SignatureOffset = 0;
  settings.PageSize = 0;
  settings.TextIsUtf8 = false;
  settings.TextIsUtf16 = false;
  settings.Headerless = false;
  dialog.SetVersionButtons(false, false);
  dialog.SetEncodingButtons(false, false);
  dialog.SetPageSizeText(CString());

  if (source == nullptr) {
    dialog.ShowMessage(kInUse);
    return;
  }
  settings.FormatVersion = DetectFormatVersion(*source, settings, dialog);
  switch (settings.FormatVersion) {
    case 1: dialog.SetVersionButtons(true, false); break;
    case 2: dialog.SetVersionButtons(false, true); break;
    default:
      if (!OfferHeaderlessRead(*source, settings, dialog)) dialog.ShowMessage(kNotDetected);
      return;
  }

  if (settings.FormatVersion == 2)
    ReadFormat3Header(*source, settings, dialog);
  else
    SetFormat2Settings(settings, dialog);
}
