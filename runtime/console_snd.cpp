/*
 * Renders each record into one reused buffer and picks the stream by level, all under the lock.
 */
#include "runtime/console_snd.h"

#include "runtime/log_layout.h"
#include "runtime/log_levels.h"

namespace quor {

void ConsoleSnd::write(const LogEntry& record) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  renderConsoleLayout(record, text_);
  if (text_.empty()) return;
  text_ += u'\n';
  if (levelBase(record.level()) <= kLevelError) {
    // Earlier normal output goes out first, so the error appears after it on a shared console.
    output_->flushOutput();
    output_->writeError(text_);
    output_->flushError();
  } else {
    output_->writeOutput(text_);
  }
}

void ConsoleSnd::close() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  output_->flushOutput();
  output_->flushError();
}

}  // namespace quor
