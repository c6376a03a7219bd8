// Opening a database for reading: the file itself, the write-ahead log beside it
// put over it, and the rollback journal beside it noted.
//
// The parse worker and quorlex-cli open a file through OpenDatabaseSource, so both
// show the same database and say the same about its side files:
//
//   side file      what the open does                      what it reports
//   NAME-wal       format 3 only, unless the caller asks    one line: frames applied and
//                  for the file alone: the database is     the last commit, or why the
//                  shown as of the log's last commit       log is ignored
//   NAME-journal   format 3 only; never applied: the        one line: pages from before an
//                  database is shown as its file has it    interrupted write, or why not
//
// A side file never makes an open fail: a damaged or foreign one is reported in a
// note and left out. The pages a side file holds that the shown database does not
// use (log frames after the last commit, older versions of pages, the journal's
// images from before a write) are listed as evidence for the recovery of rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/page_image.h"
#include "file_access/file_settings.h"
#include "file_access/reader.h"
#include "file_access/rollback_journal.h"
#include "file_access/write_ahead_log.h"
#include "platform/cstring.h"

// Why a page image in a side file is evidence rather than part of the database.
enum class EvidenceKind : uint8_t {
  UncommittedFrame,  // a valid log frame after the last commit
  SupersededFrame,   // a committed log frame a later commit replaced (or cut off)
  UncheckedFrame,    // a frame of this round of the log past its checksum chain
  JournalPage,       // a rollback journal's image of a page before a write
  FilePageUnderLog,  // the database file's own page that a committed frame replaces
};

// One page image kept as evidence.
struct EvidencePage {
  EvidenceKind kind = EvidenceKind::UncommittedFrame;
  // The log frame's number, the journal record's (from 1), or the page's for a page
  // of the database file.
  uint64_t number = 0;
  uint64_t data_offset = 0;  // where the page's bytes begin in its side file (or the database file)
  uint32_t page = 0;         // the database page it is an image of (from 1)
};

// The side files' page images and the sources to read them from. Each image is
// PageSizeOf(page) bytes at `data_offset` of the log (the three frame kinds), of
// the journal (JournalPage) or of the database file under the log (FilePageUnderLog).
struct SideFileEvidence {
  std::vector<EvidencePage> pages;  // log frames in log order, then journal records in file order
  uint32_t log_page_size = 0;
  uint32_t journal_page_size = 0;   // may differ from the database's (see rollback_journal.h)
  // The log file; owned by the database source it was opened with (a Reader_WithLog)
  // and valid as long as that source lives. Null when no frame is listed.
  Reader* log = nullptr;
  // The database file under the log; owned like `log`. Null when no page of it is listed.
  Reader* database_file = nullptr;
  std::unique_ptr<Reader> journal;  // null when no journal record is listed

  // The file that holds `page`; null when it was not kept.
  Reader* SourceOf(const EvidencePage& page) const {
    if (page.kind == EvidenceKind::JournalPage) return journal.get();
    return page.kind == EvidenceKind::FilePageUnderLog ? database_file : log;
  }
  // A log is applied only when its page size is the database's.
  uint32_t PageSizeOf(const EvidencePage& page) const {
    return page.kind == EvidenceKind::JournalPage ? journal_page_size : log_page_size;
  }
  void Clear() {
    pages.clear();
    log_page_size = journal_page_size = 0;
    log = database_file = nullptr;
    journal.reset();
  }
};

// The evidence's pages as page images for the recovery scan: log frames with their
// frame number (older than the shown database when a later commit replaced them),
// journal pages and the file's pages under the log with their database page
// (older). Valid while `evidence` lives.
std::vector<PageImage> PageImagesOf(const SideFileEvidence& evidence);

struct DatabaseSource {
  // What the parse reads: the database file, with the log put over it when one was
  // read (a Reader_WithLog). Null when the database file cannot be opened; nothing
  // else is then filled in.
  std::unique_ptr<Reader> source;
  // The whole pages of `page_size` bytes the parse is to read from the signature
  // offset on: those of `source`, but with a log applied no more than the database
  // file and the log's committed frames can hold together. A damaged log's commit
  // may claim pages far beyond both, which would read as zeros; they are left out
  // (with a note) so that the parse does not walk them. 0 when `page_size` <= 0.
  int64_t page_count = 0;
  // Log lines about the side files, in the order log, journal; empty when the
  // database has none.
  std::vector<CString> notes;
  // The text encoding (1 UTF-8, 2 UTF-16 little-endian) that the shown database's
  // header names when its file's own header names none: a database whose first
  // table was made in a log never checkpointed has page 1 with no encoding in the
  // file, and the committed page 1 in the log. The probe read the file's header
  // alone, so the open sets its text flag from this. 0 otherwise.
  uint8_t encoding_from_log = 0;
  LogReport log;          // status Missing when no log was looked for or found
  JournalReport journal;  // status Missing when no journal was looked for or found
  SideFileEvidence evidence;
};

// Opens the database file at `path` (exclusively, as OpenReader does) and its side
// files (read-only and unlocked).
//
// `format_version` is FileSettings' (2 is format 3): the side files are looked for
// only beside format 3 databases. `signature_offset` is where the database begins in
// the file; `page_size` is the confirmed page size, which `page_count` counts in (the
// log is checked against the header's instead when `page_size` is one no database
// can have). `read_log` false reads the database file alone: the log is
// not applied and its frames are not evidence (a note says it was left out); the
// journal is still noted, since it never changes what is shown.
//
// Never fails because of a side file. The parse is to read `page_count` pages of
// `source`, which is the database as of the log's last commit.
DatabaseSource OpenDatabaseSource(const CString& path, int32_t format_version,
                                  uint64_t signature_offset, int64_t page_size, bool read_log);

// The same over a source the caller already opened on `path` (the probe's, so that
// the file is opened and read once); a null `source` gives no source.
DatabaseSource OpenDatabaseSource(std::unique_ptr<Reader> source, const CString& path,
                                  int32_t format_version, uint64_t signature_offset,
                                  int64_t page_size, bool read_log);

// The same for the settings the probe and the file dialog give: their path, format,
// signature offset, page size and ReadWriteAheadLog. For quorlex-cli, whose
// `--no-wal` clears ReadWriteAheadLog.
DatabaseSource OpenDatabaseSource(const FileSettings& settings);

// The note for a log's report, e.g. "12 frames of /d/a.db-wal applied (last commit at
// frame 12)" or "/d/a.db-wal is ignored: its checksums break at frame 3". Empty for
// a log that is missing.
CString DescribeLog(const LogReport& report, const CString& log_path);

// The note for a journal's report, e.g. "/d/a.db-journal holds 4 pages from before an
// interrupted write". Empty for a journal that is missing.
CString DescribeJournal(const JournalReport& report, const CString& journal_path);
