#include "runtime/log_file_snd.h"

#include <algorithm>
#include <utility>

#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/log_layout.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr char16_t kTag[] = u"LogFileSnd";
constexpr std::int64_t kOpenIntervalMillis = 1000;
constexpr std::int64_t kFlushIntervalMillis = 10;

}  // namespace

LogFileSnd::LogFileSnd(const LogFileSettings& settings, LogFileNaming naming,
                       std::shared_ptr<LogFileSystem> files, Banner banner, Clock clock)
    : naming_(std::move(naming)),
      rotationCount_(settings.rotationCount),
      logPath_(settings.logPath),
      namedFile_(settings.fileName.has_value()),
      replaceNamedFile_(settings.replaceNamedFile),
      files_(std::move(files)),
      banner_(std::move(banner)),
      clock_(clock),
      text_(65536) {
  openFile(true);
}

LogFileSnd::~LogFileSnd() { closeFile(); }

std::u16string LogFileSnd::currentFileName() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return naming_.fileName(rotationIndex_);
}

bool LogFileSnd::hasOpenFile() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return file_ != nullptr;
}

void LogFileSnd::closeFile() {
  if (file_ == nullptr) return;
  file_->close();
  file_.reset();
}

// Gives up (false, no file open) within a second of the last attempt, and
// when a later file cannot be opened.
bool LogFileSnd::openFile(bool first) {
  closeFile();
  std::int64_t now = clock_();
  if (now - lastOpen_ < kOpenIntervalMillis) return false;
  lastOpen_ = now;
  cleanUp();
  std::u16string name = naming_.fileName(rotationIndex_);
  if (first) {
    file_ = openFirst(name);
    return file_ != nullptr;
  }
  try {
    file_ = files_->open(name, true);
  } catch (const IoError&) {
    return false;
  }
  return true;
}

// The log folder may not exist yet: made once, every missing level from the
// outermost (results not checked: the retry tells), then one retry.
std::unique_ptr<LogTextFile> LogFileSnd::openFirst(const std::u16string& name) {
  try {
    return openFirstOnce(name);
  } catch (const IoError&) {
  }
  if (logPath_) {
    for (std::size_t at = logPath_->find(u'\\', 1); at != std::u16string::npos;
         at = logPath_->find(u'\\', at + 1)) {
      if (at > 0 && (*logPath_)[at - 1] != u':' && (*logPath_)[at - 1] != u'\\') {
        files_->makeDirectory(logPath_->substr(0, at));
      }
    }
    files_->makeDirectory(*logPath_);
  }
  try {
    return openFirstOnce(name);
  } catch (const IoError&) {
    log(u"Could not open file for writing", kLevelInfo, kTag);
    return nullptr;
  }
}

// A named file is emptied, then written by appending: the copy relaunched as
// the desktop user appends to it too, and neither overwrites the other's
// records.
std::unique_ptr<LogTextFile> LogFileSnd::openFirstOnce(const std::u16string& name) {
  if (!namedFile_) return files_->open(name, false);
  if (replaceNamedFile_) files_->open(name, false)->close();
  return files_->open(name, true);
}

void LogFileSnd::cleanUp() {
  if (rotationCount_ <= 0) return;
  const std::u16string prefix = naming_.cleanupPrefix();
  std::vector<std::u16string> names = files_->list(logPath_);
  std::erase_if(names, [&](const std::u16string& name) { return !name.starts_with(prefix); });
  if (names.size() < static_cast<std::size_t>(rotationCount_)) return;
  log(u"Too many logfiles (" + decimal(static_cast<std::int64_t>(names.size())) +
          u") begins with '" + prefix + u"' in path '" + files_->folderText(logPath_) +
          u"'. Deleting oldest.",
      kLevelInfo, u"FileMisc");
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    return compareLogFileNames(a, b) < 0;
  });
  std::size_t surplus = names.size() - static_cast<std::size_t>(rotationCount_) + 1;
  for (std::size_t i = 0; i < surplus; ++i) files_->remove(naming_.directoryPrefix + names[i]);
}

void LogFileSnd::write(const LogEntry& record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!alive_) return;
  try {
    writeRecord(record);
  } catch (const IoError& failure) {
    closeFile();
    log(failure.text() + u": Send failed after " + decimal(charactersWritten_),
        kLevelWarningFlagged, kTag);
  }
}

void LogFileSnd::writeRecord(const LogEntry& record) {
  bool startsRotatedFile = false;
  if (file_ == nullptr) {
    if (!openFile(false)) return;
    startsRotatedFile = rotationIndex_ != 0;
  }
  renderFileLayout(record, text_);
  if (text_.empty()) return;
  text_.appendAscii("\r\n");
  file_->write(text_.bytes());
  // The record's time was read a moment ago from the same wall clock; a
  // clock call per record costs more than everything else but the layout.
  std::int64_t now = record.time();
  if (now - lastFlush_ >= kFlushIntervalMillis || now < lastFlush_) {
    file_->flush();
    lastFlush_ = now;
  }
  charactersWritten_ += text_.units();
  // The banner's records come back into this destination, right after this one.
  if (startsRotatedFile && banner_) banner_();
  if (naming_.rotationSize > 0 && charactersWritten_ > naming_.rotationSize) {
    ++rotationIndex_;
    charactersWritten_ = 0;
    closeFile();
  }
}

// The "Shutdown" record is logged outside the destination's lock: a writer
// holds the instance's delivery lock before this one, so must we.
void LogFileSnd::close() {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!std::exchange(alive_, false)) return;
  }
  log(u"Shutdown", kLevelInfo, kTag);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  closeFile();
}

}  // namespace quor
