// The file log destination (`LogFileSnd`): renders each record with the file
// layout into rotated text files, at most one open per second, deleting the
// oldest files beyond the rotation count. It owns its current file; write
// failures are reported through the log and absorbed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/log_destination.h"
#include "runtime/log_file_names.h"
#include "runtime/log_file_system.h"
#include "runtime/log_layout.h"

namespace quor {

// The "file" element's settings, with their defaults.
struct LogFileSettings {
  std::optional<std::u16string> logPath;
  std::optional<std::u16string> fileName;  // the whole name, when the caller gave one
  bool replaceNamedFile = true;            // false: add to what it holds
  bool noDate = false;
  std::int64_t rotationSize = 536870912;
  std::int32_t rotationCount = 10;
};

class LogFileSnd final : public LogDestination {
 public:
  using Clock = std::int64_t (*)();  // milliseconds since 1970-01-01 UTC
  // Written (through the log) at the start of every rotated file.
  using Banner = std::function<void()>;

  // Opens the first file (created or truncated) at once; when that fails the
  // destination has no file until a later record opens one.
  LogFileSnd(const LogFileSettings& settings, LogFileNaming naming,
             std::shared_ptr<LogFileSystem> files, Banner banner, Clock clock);
  // Closes the current file without logging.
  ~LogFileSnd() override;

  void write(const LogEntry& record) override;
  // The first close logs "Shutdown"; later ones do nothing.
  void close() override;

  // The name the next opened file gets.
  std::u16string currentFileName() const;
  bool hasOpenFile() const;

 private:
  bool openFile(bool first);
  std::unique_ptr<LogTextFile> openFirst(const std::u16string& name);
  std::unique_ptr<LogTextFile> openFirstOnce(const std::u16string& name);
  void cleanUp();
  void closeFile();
  void writeRecord(const LogEntry& record);

  const LogFileNaming naming_;
  const std::int32_t rotationCount_;
  const std::optional<std::u16string> logPath_;
  const bool namedFile_;
  const bool replaceNamedFile_;
  const std::shared_ptr<LogFileSystem> files_;
  const Banner banner_;
  const Clock clock_;

  mutable std::recursive_mutex lock_;  // re-entered by the reports it logs
  bool alive_ = true;  // read and cleared once, by close
  std::unique_ptr<LogTextFile> file_;
  std::int64_t lastOpen_ = 0;
  std::int32_t rotationIndex_ = 0;
  // 64-bit so that a file without rotation never overflows the count.
  std::int64_t charactersWritten_ = 0;
  std::int64_t lastFlush_ = 0;
  FileLayoutText text_;  // reused for every record
};

}  // namespace quor
