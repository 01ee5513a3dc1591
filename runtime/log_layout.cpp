#include "runtime/log_layout.h"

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

void appendDigits(std::u16string& out, std::int64_t value, int width) {
  std::u16string digits = decimal(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), u'0');
  out += digits;
}

}  // namespace

// Interim proleptic-Gregorian rendering until the date formatter is in.
std::u16string logTimeStamp(std::int64_t millis) {
  std::int64_t days = millis / 86400000, rest = millis % 86400000;
  if (rest < 0) rest += 86400000, --days;
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2);
  std::u16string out;
  appendDigits(out, year, 4);
  out += u'-';
  appendDigits(out, month, 2);
  out += u'-';
  appendDigits(out, day, 2);
  out += u' ';
  appendDigits(out, rest / 3600000, 2);
  out += u':';
  appendDigits(out, rest / 60000 % 60, 2);
  out += u':';
  appendDigits(out, rest / 1000 % 60, 2);
  out += u'.';
  appendDigits(out, rest % 1000, 3);
  return out;
}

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
                        logTimeStamp(record.time()) + u" | Level: " +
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
