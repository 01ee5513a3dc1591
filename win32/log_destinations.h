// The log's Windows side: the console destination over the process's
// standard streams, the file destination over real files in the working
// folder (or logpath), configureLog and the start-up banner.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/console_snd.h"
#include "runtime/log_file_snd.h"
#include "runtime/log_file_system.h"

namespace quor::win32 {

// Log files as buffered UTF-8 over FileWriteStream; folders listed, files
// deleted and folders made with one system call each.
std::shared_ptr<LogFileSystem> logFileSystem();
// "(stdout)" and "(stderr)" of the process; failures of the I/O kind in
// writing or flushing them are absorbed (a lost standard handle).
std::unique_ptr<ConsoleOutput> standardConsoleOutput();

// Start-up: the log instance's console destination becomes a ConsoleSnd
// over the standard streams. Later calls do nothing.
void installConsoleDestination();

// A LogFileSnd for the process's log instance; opens its first file. Tests
// give a clock of their own to step over the one-open-per-second rule.
std::unique_ptr<LogDestination> makeLogFileSnd(const LogFileSettings& settings,
                                               LogFileSnd::Clock clock);
std::unique_ptr<LogDestination> makeLogFileSnd(const LogFileSettings& settings);

// Builds the configuration element and applies it (file destination made
// when fileEnabled, in folder or as fileName when given); installs the
// console destination first if needed.
void configureLog(bool fileEnabled, bool consoleEnabled,
                  const std::optional<std::u16string>& folder = std::nullopt,
                  const std::optional<std::u16string>& fileName = std::nullopt,
                  bool keepFile = false);

// For the emergency dump and every other early end of the process: the
// open log file's buffered records go to the system at once, without a lock
// (the failing thread may hold one), allocation or failure.
void writeOutLogFileBuffer() noexcept;

// The three "pinit" lines with this system's version text and process id.
void writeLogBanner();

}  // namespace quor::win32
