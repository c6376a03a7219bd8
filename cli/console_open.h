// quorlex-cli's open of a database file: the probe's settings, then the session's
// steps, with what the window would show in boxes printed as "Caption: text".
#pragma once

#include <memory>
#include <string>

#include "cli/console_monitor.h"
#include "session/database_session.h"

// Probes `path`, opens its byte source and parses it, printing the completion
// message. Nothing when the file, its format or its page size cannot be had; a
// damaged file opens.
std::unique_ptr<DatabaseSession> OpenForConsole(const std::string& path, ConsoleMonitor& monitor);

// Whether OpenForConsole puts the write-ahead log beside a format 3 file over it
// (the default); `--no-wal` reads the main file alone.
void SetConsoleReadsWriteAheadLog(bool read);

// The recovery scan as one operation of its own, once per open.
void ScanOnConsole(DatabaseSession& database, ConsoleMonitor& monitor);
