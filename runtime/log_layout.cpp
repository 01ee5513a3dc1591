#include "runtime/log_layout.h"

#include "formats/dates.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"

namespace quor {

namespace {

void padTo(std::u16string& text, std::size_t length) {
  if (text.size() < length) text.append(length - text.size(), u' ');
}

bool isTrimmed(char16_t c) { return c <= u' '; }

std::u16string_view trim(std::u16string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// The prefix at the start and after every line feed; with fileLineEnds, a
// line feed not preceded by a carriage return gets one.
void applyPrefix(std::u16string_view body, std::u16string_view prefix, bool fileLineEnds,
                 std::u16string& out) {
  out.clear();
  out.append(prefix);
  char16_t previous = 0;
  for (char16_t c : body) {
    if (c == u'\n') {
      if (fileLineEnds && previous != u'\r') out += u'\r';
      out += u'\n';
      out.append(prefix);
    } else {
      out += c;
    }
    previous = c;
  }
}

std::u16string recordPrefix(const LogEntry& record) {
  return logPrefix(record.tag(), record.originName());
}

}  // namespace

std::u16string logPrefix(std::u16string_view tag, std::u16string_view originName) {
  std::u16string prefix = u"[";
  prefix.append(tag);
  padTo(prefix, 11);
  prefix.append(originName);
  padTo(prefix, 16);
  prefix += u"]  ";
  return prefix;
}

void renderFileLayout(const LogEntry& record, std::u16string& out) {
  std::u16string body = u"#:" + decimal(record.sequenceNumber()) + u" | " +
                        formatDate(record.time(), u"yyyy-MM-dd HH:mm:ss.SSS") + u" | Level: " +
                        levelName(record.level()) + u" | Thread: " + record.threadName() +
                        u" | Desc: " + record.description() + u"\r\n";
  if (const LoggedFailure* failure = record.exception()) {
    body += failure->exceptionText;
  } else {
    body += record.messageText();
    body += u"\r\n";
  }
  applyPrefix(body, recordPrefix(record), true, out);
}

void renderConsoleLayout(const LogEntry& record, std::u16string& out) {
  std::u16string body;
  if (const LoggedFailure* failure = record.exception()) {
    body = u"Desc: " + record.description() + u"\n" + failure->exceptionText;
  } else {
    if (!trim(record.description()).empty()) body = record.description() + u":\n";
    body.append(trim(record.messageText()));
  }
  applyPrefix(body, recordPrefix(record), false, out);
}

std::u16string fileLayout(const LogEntry& record) {
  std::u16string out;
  renderFileLayout(record, out);
  return out;
}

std::u16string consoleLayout(const LogEntry& record) {
  std::u16string out;
  renderConsoleLayout(record, out);
  return out;
}

}  // namespace quor
