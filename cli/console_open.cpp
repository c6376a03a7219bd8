#include "cli/console_open.h"

#include "cli/command_session.h"
#include "file_access/format_probe.h"
#include "session/session_texts.h"

namespace {

bool& ReadLog() {
  static bool read = true;
  return read;
}

}  // namespace

std::unique_ptr<DatabaseSession> OpenForConsole(const std::string& path, ConsoleMonitor& monitor) {
  std::unique_ptr<Reader> probed;
  std::optional<FileSettings> settings = ProbeFile(path, &probed);
  if (!settings || settings->FormatVersion == 0) return nullptr;
  settings->ReadWriteAheadLog = ReadLog();

  auto database = std::make_unique<DatabaseSession>();
  database->TakeSettings(*settings);
  std::vector<CString> notes;
  switch (database->OpenSource(notes, std::move(probed))) {
    case SourceOutcome::FileLocked:
      monitor.ShowMessage(kFileLockedCaption, kFileLockedText);
      return nullptr;
    case SourceOutcome::NoPageSize:
      monitor.ShowMessage(kNoPageSizeCaption, kNoPageSizeText);
      return nullptr;
    case SourceOutcome::Opened:
      break;
  }
  // What was read beside the file (a log applied or ignored, a journal left
  // behind) changes what is shown: always said.
  for (const CString& note : notes) PrintError(platform::Utf16ToUtf8(note));

  if (!database->CreateParser()) return nullptr;
  monitor.BeginOperation();
  if (database->Parse(monitor) != ParseOutcome::Read) {
    // Nothing was searched: the catalog stays empty, as the tree does.
    database->Parser->ReleaseOwnedBuffers();
  }
  monitor.progress().Clear();
  const DamageReport& damage = monitor.damage();
  monitor.ShowMessage(kAppCaption, damage.met() ? damage.ClosingText(kParseWhat) : CString(kParseDoneText));
  return database;
}

void SetConsoleReadsWriteAheadLog(bool read) { ReadLog() = read; }

void ScanOnConsole(DatabaseSession& database, ConsoleMonitor& monitor) {
  if (database.recovered() != nullptr) return;
  monitor.BeginOperation();
  // What the scan meets is not damage to what is shown.
  const ConsoleMonitor::TallyPause pause(monitor);
  database.ScanForRecoverable(monitor);
  monitor.progress().Clear();
}
