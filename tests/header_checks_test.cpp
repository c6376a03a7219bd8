// Header fields checked against the pages: a page size, reserved-bytes count or
// text encoding that the pages contradict gives way to the value the pages agree
// on, the file shows as it did before the damage, and the log says what was
// assumed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_access/reader.h"
#include "format3/database_header.h"
#include "format3/sqlite_ver3.h"
#include "platform/cstring.h"
#include "tests/support/damage.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// Eleven tables; each row's text (850 bytes) stays on its 1024-byte page only when
// the whole page is usable, so a wrong reserved count misreads every row.
Bytes HealthyFile(const TempDir& dir) {
  std::string sql = "PRAGMA page_size=1024;";
  for (int t = 1; t <= 11; ++t) {
    const std::string name = "table_" + std::to_string(t);
    sql += "CREATE TABLE " + name + "(id INTEGER PRIMARY KEY, body TEXT, n INTEGER);";
    sql += "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" + std::to_string(3 * t) +
           ") INSERT INTO " + name + " SELECT i, printf('%.*c', 850, char(64 + i % 26)), i * " +
           std::to_string(t) + " FROM s;";
  }
  testing_support::Sqlite(dir / "healthy.db", sql);
  return testing_support::ReadBytes(dir / "healthy.db");
}

struct HeaderDamage {
  std::string name;
  std::function<void(Bytes&)> damage;
  int64_t probed_page_size;  // what the probe offers after the damage
  std::string logged;        // part of a log line the parse writes
};
void PrintTo(const HeaderDamage& damage, std::ostream* out) { *out << damage.name; }

class RecordingMonitor final : public ReadMonitor {
 public:
  void Note(const CString& line) override { lines.push_back(platform::Utf16ToUtf8(line)); }
  void Report(const Finding& finding) override { lines.push_back(platform::Utf16ToUtf8(finding.skipped)); }
  std::vector<std::string> lines;
};

class HeaderCheck : public testing::TestWithParam<HeaderDamage> {};

TEST_P(HeaderCheck, PagesDecideAndTheFileShowsAsBefore) {
  TempDir dir;
  const Bytes healthy = HealthyFile(dir);
  const testing_support::SessionOutcome before =
      testing_support::OpenParseAndLoadAll(testing_support::ProbeSettings(dir / "healthy.db"));
  ASSERT_EQ(before.tables.size(), 11u);

  Bytes damaged = healthy;
  GetParam().damage(damaged);
  testing_support::WriteBytes(dir / "damaged.db", damaged);
  const FileSettings settings = testing_support::ProbeSettings(dir / "damaged.db");
  EXPECT_EQ(settings.PageSize, GetParam().probed_page_size);
  const testing_support::SessionOutcome after = testing_support::OpenParseAndLoadAll(settings);
  EXPECT_EQ(after.tables, before.tables);
  EXPECT_TRUE(after.rows == before.rows) << "the rows differ from the healthy file's";

  auto source = OpenReader((dir / "damaged.db").u16string());
  ASSERT_NE(source, nullptr);
  RecordingMonitor monitor;
  ReadContext context{*source, monitor, 0, settings.PageSize,
                      static_cast<int64_t>(source->size / static_cast<uint64_t>(settings.PageSize))};
  sqlite_ver3 parser;
  parser.TextIsUtf8 = settings.TextIsUtf8;
  parser.TextIsUtf16 = settings.TextIsUtf16;
  ASSERT_EQ(parser.Parse(context), ParseOutcome::Read);
  bool found = false;
  for (const std::string& line : monitor.lines) found = found || line.find(GetParam().logged) != std::string::npos;
  EXPECT_TRUE(found) << GetParam().logged << " not in: " << testing::PrintToString(monitor.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Format3, HeaderCheck,
    testing::Values(
        HeaderDamage{"ReservedBytesCountNoisy", [](Bytes& b) { b[20] = 200; }, 1024,
                     "0 reserved bytes, as the pages agree, are assumed"},
        HeaderDamage{"PageSizeFieldZero", [](Bytes& b) { b[16] = b[17] = 0; }, 1024,
                     "The header's page size field says 0; pages of 1024 bytes are read"},
        HeaderDamage{"PageSizeFieldTooLarge", [](Bytes& b) { b[16] = 0x10; b[17] = 0; }, 1024,
                     "The header's page size field says 4096; pages of 1024 bytes are read"},
        HeaderDamage{"PageSizeFieldOdd", [](Bytes& b) { b[16] = 0x03; b[17] = 0xE8; }, 1024,
                     "The header's page size field says 1000"},
        HeaderDamage{"PageCountWrong", [](Bytes& b) { b[28] = 0x00; b[29] = 0x01; }, 1024,
                     "The header counts 65"},
        HeaderDamage{"EncodingUnknown",
                     [](Bytes& b) {
                       b[56] = b[57] = b[58] = 0;
                       b[59] = 9;
                     },
                     1024, "names no known text encoding (9); the schema texts read as UTF-8"}),
    [](const testing::TestParamInfo<HeaderDamage>& info) { return info.param.name; });

// Serves a file's bytes through Read only; once `header_fails` is set, every read
// that touches the database header fails, as on a disk whose first sector went bad.
class FailingHeaderSource final : public Reader {
 public:
  explicit FailingHeaderSource(Bytes bytes) : bytes_(std::move(bytes)) { size = bytes_.size(); }
  bool Seek(uint64_t offset, int) override {
    if (offset > size) return false;
    position = offset;
    return true;
  }
  bool Read(void* destination, uint32_t count) override {
    if ((header_fails && position < DatabaseHeader::kSize) || count > size - position) return false;
    std::memcpy(destination, bytes_.data() + position, count);
    position += count;
    return true;
  }
  bool header_fails = false;

 private:
  Bytes bytes_;
};

class FindingsMonitor final : public ReadMonitor {
 public:
  void Report(const Finding& finding) override { findings.push_back(finding); }
  // The findings that name the database header.
  std::vector<Finding> OfHeader() const {
    std::vector<Finding> of_header;
    for (const Finding& finding : findings)
      if (finding.skipped.find(u"database header") != CString::npos) of_header.push_back(finding);
    return of_header;
  }
  std::vector<Finding> findings;
};

// A header the source fails to serve is a finding at page 1, offset 0: it ends the
// parse (its zeros are no page size to check), and a later scan goes on as for a
// lost header.
TEST(HeaderRead, AHeaderTheSourceFailsToServeIsAFindingAtItsPlace) {
  TempDir dir;
  testing_support::Sqlite(dir / "s.db", "PRAGMA page_size=1024; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  FailingHeaderSource source(testing_support::ReadBytes(dir / "s.db"));
  const auto pages = static_cast<int64_t>(source.size / 1024);

  // A fresh parser over `source` with its own findings.
  struct Reading {
    FindingsMonitor monitor;
    ReadContext context;
    sqlite_ver3 parser;
    Reading(Reader& source, int64_t pages) : context{source, monitor, 0, 1024, pages} {
      parser.TextIsUtf8 = true;
    }
  };

  source.header_fails = true;
  Reading rejected(source, pages);
  EXPECT_EQ(rejected.parser.Parse(rejected.context), ParseOutcome::Rejected);
  ASSERT_EQ(rejected.monitor.findings.size(), 1u);
  const Finding& unread = rejected.monitor.findings[0];
  EXPECT_EQ(unread.kind, FindingKind::ReadError);
  EXPECT_EQ(unread.page, 1u);
  EXPECT_EQ(unread.offset, 0u);
  EXPECT_NE(unread.skipped.find(u"at file offset 0 could not be read"), CString::npos);

  source.header_fails = false;
  Reading scanned(source, pages);
  ASSERT_EQ(scanned.parser.Parse(scanned.context), ParseOutcome::Read);
  EXPECT_TRUE(scanned.monitor.OfHeader().empty());
  source.header_fails = true;
  scanned.parser.ScanForRecoverable(scanned.context);
  EXPECT_NE(scanned.parser.recovered(), nullptr);
  const std::vector<Finding> of_header = scanned.monitor.OfHeader();
  ASSERT_EQ(of_header.size(), 1u);
  EXPECT_EQ(of_header[0].kind, FindingKind::Logged);
  EXPECT_EQ(of_header[0].page, 1u);
  EXPECT_EQ(of_header[0].offset, 0u);
}

}  // namespace
