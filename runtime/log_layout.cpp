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

// Into an empty out: the padding counts from its start.
void appendPrefix(std::u16string& out, std::u16string_view tag, std::u16string_view originName) {
  out += u"[";
  out.append(tag);
  padTo(out, 11);
  out.append(originName);
  padTo(out, 16);
  out += u"]  ";
}

// Body text of the file layout appended in runs: the prefix after every line
// feed, and a carriage return before a line feed that has none. out is never
// empty here (it starts with the prefix), so its last character is the one
// before the text.
void appendFileText(std::u16string& out, std::u16string_view text, std::u16string_view prefix) {
  std::size_t start = 0;
  for (std::size_t feed = text.find(u'\n'); feed != std::u16string_view::npos;
       feed = text.find(u'\n', start)) {
    out.append(text.substr(start, feed - start));
    if (out.back() != u'\r') out += u'\r';
    out += u'\n';
    out.append(prefix);
    start = feed + 1;
  }
  out.append(text.substr(start));
}

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC; the text up to the second is kept per
// thread, since records come many to a second.
void appendLogTime(std::u16string& out, std::int64_t millis) {
  constexpr std::int64_t kCachedRange = std::int64_t{1} << 52;
  if (millis <= -kCachedRange || millis >= kCachedRange) {
    out += formatDate(millis, u"yyyy-MM-dd HH:mm:ss.SSS");
    return;
  }
  std::int64_t second = millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
  int rest = static_cast<int>(millis - second * 1000);
  thread_local std::int64_t cachedSecond = kCachedRange;
  thread_local std::u16string cachedText;
  if (second != cachedSecond) {
    cachedText = formatDate(second * 1000, u"yyyy-MM-dd HH:mm:ss.");
    cachedSecond = second;
  }
  out += cachedText;
  out += static_cast<char16_t>(u'0' + rest / 100);
  out += static_cast<char16_t>(u'0' + rest / 10 % 10);
  out += static_cast<char16_t>(u'0' + rest % 10);
}

}  // namespace

std::u16string logPrefix(std::u16string_view tag, std::u16string_view originName) {
  std::u16string prefix;
  appendPrefix(prefix, tag, originName);
  return prefix;
}

void renderFileLayout(const LogEntry& record, std::u16string& out) {
  // The message first: a lazy text form may log, and so render, itself;
  // nothing after it calls out, so the prefix may live in a per-thread buffer.
  const LoggedFailure* failure = record.exception();
  const std::u16string* plain = record.message().plainText();
  std::u16string computed;
  if (failure == nullptr && plain == nullptr) computed = record.messageText();
  std::u16string_view message = plain != nullptr ? std::u16string_view(*plain) : computed;
  thread_local std::u16string prefix;
  prefix.clear();
  appendPrefix(prefix, record.tag(), record.originName());
  out.clear();
  out.append(prefix);
  out += u"#:";
  out += decimal(record.sequenceNumber());
  out += u" | ";
  appendLogTime(out, record.time());
  out += u" | Level: ";
  out += levelName(record.level());
  out += u" | Thread: ";
  appendFileText(out, record.threadName(), prefix);
  out += u" | Desc: ";
  appendFileText(out, record.description(), prefix);
  appendFileText(out, u"\r\n", prefix);
  appendFileText(out, failure != nullptr ? std::u16string_view(failure->exceptionText) : message,
                 prefix);
  if (failure == nullptr) appendFileText(out, u"\r\n", prefix);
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
