#include "win32/log_destinations.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "formats/charsets.h"
#include "runtime/failures.h"
#include "runtime/log_banner.h"
#include "runtime/log_configuration.h"
#include "runtime/no_server_log_instance.h"
#include "runtime/wall_clock.h"
#include "win32/console_stream.h"
#include "win32/file_streams.h"
#include "win32/files.h"
#include "win32/os_facts.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// Bytes through a buffer of their own; the destination renders its records
// as UTF-8 straight into memory of its own, so a record costs one copy here
// and no allocation. The buffer is larger than TextFileWriter's 8100 bytes:
// a write to the system costs about the same up to 16 KiB (measured under
// Wine and on Linux alike), so a burst of records reaches the file three
// times faster in 64 KiB pieces, and the 10 ms flush still bounds how long
// a record waits. flush hands the bytes to the system without
// FlushFileBuffers: the flush is there so that a crash of the process loses
// nothing, and a disk sync that often costs more than all the logging
// around it.
class LogFile;

// The log file whose buffer an early end of the process writes out, and how
// many such writes are under way: a file that closes waits for them, so
// that none reads a buffer being freed. The writer never waits.
std::atomic<LogFile*> emergencyFile{nullptr};
std::atomic<int> emergencyWrites{0};

class LogFile final : public LogTextFile {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  LogFile(const std::u16string& path, bool append, ShortLocks locks)
      : stream_(path, append ? WriteMode::Append : WriteMode::Truncate, locks),
        buffer_(kBufferSize) {
    emergencyFile.store(this);
  }
  ~LogFile() override { close(); }

  // A piece of more than kBufferSize - 1 bytes goes straight through after
  // the buffer is emptied.
  void write(std::string_view utf8) override {
    requireOpen();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    if (utf8.size() > kBufferSize - 1) {
      emptyBuffer();
      stream_.write(Bytes(bytes, bytes + utf8.size()));
      return;
    }
    std::size_t used = used_.load(std::memory_order_relaxed);
    if (used + utf8.size() > kBufferSize) {
      emptyBuffer();
      used = 0;
    }
    copyInline(buffer_.data() + used, bytes, utf8.size());
    used_.store(used + utf8.size(), std::memory_order_release);
  }
  void flush() override {
    requireOpen();
    emptyBuffer();
  }
  // A file that cannot take its last bytes is given up: the destination
  // reports write failures, not closes.
  void close() override {
    if (closed_) return;
    closed_ = true;
    LogFile* self = this;
    emergencyFile.compare_exchange_strong(self, nullptr);
    while (emergencyWrites.load() != 0) SwitchToThread();
    try {
      emptyBuffer();
    } catch (const Failure&) {
    }
    try {
      stream_.close();
    } catch (const Failure&) {
    }
  }

  // The records waiting in the buffer, straight to the system: no lock, no
  // allocation, no failure. Whatever a thread was copying in meanwhile is
  // left out.
  void writeOutNow() noexcept {
    const std::size_t used = used_.exchange(0, std::memory_order_acquire);
    const HANDLE file = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(stream_.handle()));
    DWORD written = 0;
    if (used != 0 && file != nullptr) {
      WriteFile(file, buffer_.data(), static_cast<DWORD>(used), &written, nullptr);
    }
  }

 private:
  void requireOpen() const {
    if (closed_) throw IoError(u"Writer closed");
  }
  // A record's few hundred bytes in fixed steps the compiler copies inline:
  // the C runtime's memcpy call costs as much again (and a byte loop for the
  // rest is turned into that call).
  static void copyInline(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    std::size_t at = 0;
    for (; at + 16 <= length; at += 16) std::memcpy(to + at, from + at, 16);
    for (std::size_t step : {8, 4, 2, 1}) {
      if (length - at >= step) {
        copyStep(to + at, from + at, step);
        at += step;
      }
    }
  }
  static void copyStep(std::uint8_t* to, const std::uint8_t* from, std::size_t step) {
    switch (step) {
      case 8: std::memcpy(to, from, 8); break;
      case 4: std::memcpy(to, from, 4); break;
      case 2: std::memcpy(to, from, 2); break;
      default: *to = *from; break;
    }
  }
  void emptyBuffer() {
    const std::size_t used = used_.load(std::memory_order_relaxed);
    if (used == 0) return;
    stream_.write(buffer_, 0, static_cast<std::int64_t>(used));
    used_.store(0, std::memory_order_relaxed);
  }

  FileWriteStream stream_;
  Bytes buffer_;  // kBufferSize bytes, used_ of them waiting
  std::atomic<std::size_t> used_{0};
  bool closed_ = false;
};

// A file held for a moment is waited out, as every file the installer
// writes; one that stays unopenable is not waited for again until it opened:
// the log tries it anew a second later, on its next record, and two seconds
// of waiting on each try would stall the run for as long as it stays so
// (minutes, when the name is a folder's).
class Win32LogFileSystem final : public LogFileSystem {
 public:
  std::unique_ptr<LogTextFile> open(const std::u16string& path, bool append) override {
    const ShortLocks locks = lastOpenFailed_ ? ShortLocks::FailAtOnce : ShortLocks::WaitOut;
    lastOpenFailed_ = true;
    auto file = std::make_unique<LogFile>(path, append, locks);
    lastOpenFailed_ = false;
    return file;
  }
  std::vector<std::u16string> list(const std::optional<std::u16string>& folder) override {
    return win32::list(FilePath(folder.value_or(u"")));
  }
  std::u16string folderText(const std::optional<std::u16string>& folder) override {
    return FilePath(folder.value_or(u".")).absoluteText();
  }
  bool remove(const std::u16string& path) override { return DeleteFileW(wide(path)) != 0; }
  bool makeDirectory(const std::u16string& path) override {
    return CreateDirectoryW(wide(path), nullptr) != 0;
  }

 private:
  std::atomic<bool> lastOpenFailed_{false};
};

// A standard handle that is closed, invalid or gone (a parent may start us
// so) is no failure of the installation: the console destination's writes
// are absorbed, unreported, since a report would come back to the same
// streams. Failures of other kinds (memory) still propagate.
class StandardStreams final : public ConsoleOutput {
 public:
  void writeOutput(std::u16string_view text) override {
    absorbed([&] { standardOutput().write(text); });
  }
  void writeError(std::u16string_view text) override {
    absorbed([&] { standardError().write(text); });
  }
  void flushOutput() override {
    absorbed([] { standardOutput().flush(); });
  }
  void flushError() override {
    absorbed([] { standardError().flush(); });
  }

 private:
  template <typename Step>
  static void absorbed(Step step) {
    try {
      step();
    } catch (const IoError&) {
    }
  }
};

}  // namespace

std::shared_ptr<LogFileSystem> logFileSystem() {
  static const std::shared_ptr<LogFileSystem> files = std::make_shared<Win32LogFileSystem>();
  return files;
}

std::unique_ptr<ConsoleOutput> standardConsoleOutput() {
  return std::make_unique<StandardStreams>();
}

void installConsoleDestination() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  logInstance().replaceConsoleDestination(std::make_unique<ConsoleSnd>(standardConsoleOutput()));
}

std::unique_ptr<LogDestination> makeLogFileSnd(const LogFileSettings& settings) {
  return makeLogFileSnd(settings, &currentMillis);
}

std::unique_ptr<LogDestination> makeLogFileSnd(const LogFileSettings& settings,
                                               LogFileSnd::Clock clock) {
  NoServerLogInstance& instance = logInstance();
  LogFileNaming naming;
  naming.type = instance.type();
  naming.instanceName = instance.name();
  naming.processStart = processStartTime();
  naming.creationTime = instance.creationTime();
  naming.directoryPrefix = settings.logPath ? *settings.logPath + u"\\" : u"";
  naming.noDate = settings.noDate;
  naming.rotationSize = settings.rotationSize;
  naming.exactName = settings.fileName.value_or(u"");
  return std::make_unique<LogFileSnd>(settings, std::move(naming), logFileSystem(),
                                      &writeLogBanner, clock);
}

void configureLog(bool fileEnabled, bool consoleEnabled,
                  const std::optional<std::u16string>& folder,
                  const std::optional<std::u16string>& fileName, bool keepFile) {
  installConsoleDestination();
  applyLogConfiguration(
      logConfigurationElement(fileEnabled, consoleEnabled, folder, fileName, keepFile).get(),
      [](const LogFileSettings& settings) { return makeLogFileSnd(settings); });
}

void writeOutLogFileBuffer() noexcept {
  ++emergencyWrites;
  if (LogFile* file = emergencyFile.load()) file->writeOutNow();
  --emergencyWrites;
}

void writeLogBanner() {
  logBanner(osName(platformVersion()), GetCurrentProcessId());
}

}  // namespace quor::win32
