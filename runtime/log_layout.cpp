#include "runtime/log_layout.h"

#include <cstring>

#include "formats/charsets.h"
#include "formats/dates.h"
#include "formats/seven_bit.h"
#include "runtime/log_levels.h"

namespace quor {

namespace {

bool isTrimmed(char16_t c) { return c <= u' '; }

std::u16string_view trim(std::u16string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// The prefix at the start and after every line feed (the console layout).
void applyPrefix(std::u16string_view body, std::u16string_view prefix, std::u16string& out) {
  out.clear();
  out.append(prefix);
  for (char16_t c : body) {
    out += c;
    if (c == u'\n') out.append(prefix);
  }
}

// The file layout in UTF-16, for callers that want the text itself.
class Utf16Text {
 public:
  explicit Utf16Text(std::u16string& out) : out_(out) {}
  void start() { out_.clear(); }
  void append(std::u16string_view text) { out_.append(text); }
  template <std::size_t N>
  void appendAscii(const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) out_ += static_cast<char16_t>(text[i]);
  }
  void repeatStart(std::size_t length, std::int64_t) { out_.append(out_, 0, length); }
  bool endsWithReturn() const { return !out_.empty() && out_.back() == u'\r'; }
  std::size_t bytesSoFar() const { return out_.size(); }
  std::int64_t unitsSoFar() const { return static_cast<std::int64_t>(out_.size()); }

  std::int64_t cachedSecond = INT64_MIN;
  std::u16string cachedTime;

 private:
  std::u16string& out_;
};

// The file layout's UTF-8 writer for the pieces rendered afresh.
class Utf8Text {
 public:
  explicit Utf8Text(FileLayoutText& out) : out_(out) {}
  void append(std::u16string_view text) { out_.append(text); }
  template <std::size_t N>
  void appendAscii(const char (&text)[N]) {
    out_.appendAscii(text);
  }

 private:
  FileLayoutText& out_;
};

template <typename Text>
void appendPadded(Text& out, std::u16string_view text, std::size_t& length, std::size_t to) {
  constexpr char16_t kSpaces[] = u"                ";
  out.append(text);
  length += text.size();
  if (length < to) {
    out.append(std::u16string_view(kSpaces, to - length));
    length = to;
  }
}

template <typename Text>
void appendPrefix(Text& out, std::u16string_view tag, std::u16string_view originName) {
  std::size_t length = 1;
  out.appendAscii("[");
  appendPadded(out, tag, length, 11);
  appendPadded(out, originName, length, 16);
  out.appendAscii("]  ");
}

// Where the prefix ends in the text: the layout copies it after line feeds.
struct PrefixEnd {
  std::size_t bytes;
  std::int64_t units;
};

// A piece of the file layout's body: the prefix after every line feed, and
// a carriage return before a line feed that has none. The text is never
// empty here (it starts with the prefix), so its last character is the one
// before the piece.
template <typename Text>
void appendFileText(Text& out, std::u16string_view text, PrefixEnd prefix) {
  std::size_t start = 0;
  for (std::size_t feed = text.find(u'\n'); feed != std::u16string_view::npos;
       feed = text.find(u'\n', start)) {
    out.append(text.substr(start, feed - start));
    if (out.endsWithReturn()) {
      out.appendAscii("\n");
    } else {
      out.appendAscii("\r\n");
    }
    out.repeatStart(prefix.bytes, prefix.units);
    start = feed + 1;
  }
  out.append(text.substr(start));
}

// n in decimal, as decimal() writes it, ending at end (at most 20 units
// before it); 64-bit division only above 32 bits.
template <typename Char>
std::basic_string_view<Char> decimalDigits(std::int64_t n, Char* end) {
  Char* at = end;
  std::uint64_t rest = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  while (rest > 0xFFFFFFFFu) {
    *--at = static_cast<Char>('0' + rest % 10);
    rest /= 10;
  }
  std::uint32_t low = static_cast<std::uint32_t>(rest);
  do {
    *--at = static_cast<Char>('0' + low % 10);
    low /= 10;
  } while (low != 0);
  if (n < 0) *--at = '-';
  return {at, static_cast<std::size_t>(end - at)};
}

template <typename Text>
void appendDecimal(Text& out, std::int64_t n) {
  char16_t digits[20];
  out.append(decimalDigits(n, digits + 20));
}

// Where millis falls in the second whose text out keeps, the text made
// anew first when it falls outside; keep stores the UTF-16 date text as out
// keeps it.
template <typename Text, typename Keep>
int millisInKeptSecond(Text& out, std::int64_t millis, Keep keep) {
  std::int64_t sinceKept = out.cachedSecond == INT64_MIN ? -1 : millis - out.cachedSecond * 1000;
  if (sinceKept < 0 || sinceKept >= 1000) {
    std::int64_t second = millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
    out.cachedSecond = INT64_MIN;
    keep(formatDate(second * 1000, u"yyyy-MM-dd HH:mm:ss."));
    out.cachedSecond = second;
    sinceKept = millis - second * 1000;
  }
  return static_cast<int>(sinceKept);
}

template <typename Char, std::size_t N>
std::basic_string_view<Char> fractionDigits(int millis, Char (&digits)[N]) {
  digits[0] = static_cast<Char>('0' + millis / 100);
  digits[1] = static_cast<Char>('0' + millis / 10 % 10);
  digits[2] = static_cast<Char>('0' + millis % 10);
  return {digits, 3};
}

// Times the kept-second arithmetic cannot hold go through the full formatter.
constexpr std::int64_t kKeptTimeRange = std::int64_t{1} << 52;

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC; the text up to the second is kept, and
// a time within the kept second needs no division.
template <typename Text>
void appendLogTime(Text& out, std::int64_t millis) {
  if (millis <= -kKeptTimeRange || millis >= kKeptTimeRange) {
    out.append(formatDate(millis, u"yyyy-MM-dd HH:mm:ss.SSS"));
    return;
  }
  const int rest =
      millisInKeptSecond(out, millis, [&](std::u16string text) { out.cachedTime = std::move(text); });
  out.append(out.cachedTime);
  char16_t fraction[3];
  out.append(fractionDigits(rest, fraction));
}

template <typename Text>
void renderFile(const LogEntry& record, Text& out, std::u16string_view message) {
  const LoggedFailure* failure = record.exception();
  out.start();
  appendPrefix(out, record.tag(), record.originName());
  const PrefixEnd prefix{out.bytesSoFar(), out.unitsSoFar()};
  out.appendAscii("#:");
  appendDecimal(out, record.sequenceNumber());
  out.appendAscii(" | ");
  appendLogTime(out, record.time());
  out.appendAscii(" | Level: ");
  std::u16string_view known = knownLevelName(record.level());
  if (!known.empty()) {
    out.append(known);
  } else {
    out.append(levelName(record.level()));
  }
  out.appendAscii(" | Thread: ");
  appendFileText(out, record.threadName(), prefix);
  out.appendAscii(" | Desc: ");
  appendFileText(out, record.description(), prefix);
  // "\r\n" after a description that ends in a carriage return is one break.
  appendFileText(out, u"\r\n", prefix);
  if (failure != nullptr) {
    appendFileText(out, failure->exceptionText, prefix);
    return;
  }
  appendFileText(out, message, prefix);
  appendFileText(out, u"\r\n", prefix);
}

// The message first: a lazy text form may log, and so render into the same
// output, itself; the output is only touched after it.
template <typename Text>
void renderFileRecord(const LogEntry& record, Text&& out) {
  std::optional<std::u16string_view> plain = record.message().plainText();
  std::u16string computed;
  if (record.exception() == nullptr && !plain) computed = record.messageText();
  renderFile(record, out, plain ? *plain : std::u16string_view(computed));
}

// ---- the file layout straight into the file destination's UTF-8 memory --
// The same bytes as renderFile's. What depends only on the tag, origin,
// level and thread name is copied from the record before when those agree;
// the time text is kept up to the second.

// By hand: names are a few units, and the C runtime's memcmp costs more
// than the comparison.
bool sameText(const std::u16string& kept, std::u16string_view text) {
  if (kept.size() != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kept[i] != text[i]) return false;
  }
  return true;
}

bool frameFits(const FileLayoutText::RecordFrame& frame, const LogEntry& record) {
  return frame.valid && frame.level == record.level() && sameText(frame.tag, record.tag()) &&
         sameText(frame.origin, record.originName()) &&
         sameText(frame.thread, record.threadName());
}

// Rendered through out, whose text it leaves empty.
void makeFrame(FileLayoutText& out, const LogEntry& record) {
  FileLayoutText::RecordFrame& frame = out.frame;
  frame.valid = false;
  out.clear();
  Utf8Text text(out);
  appendPrefix(text, record.tag(), record.originName());
  frame.prefixBytes = out.bytes().size();
  frame.prefixUnits = out.units();
  out.appendAscii("\r\n");
  out.repeatStart(frame.prefixBytes, frame.prefixUnits);
  frame.lineBreak.assign(out.bytes().substr(frame.prefixBytes), out.units() - frame.prefixUnits);
  out.clear();
  appendPrefix(text, record.tag(), record.originName());
  out.appendAscii("#:");
  frame.head.assign(out.bytes(), out.units());
  out.clear();
  // A thread name has no line feed (records cut it at the first).
  out.appendAscii(" | Level: ");
  std::u16string_view known = knownLevelName(record.level());
  out.append(!known.empty() ? known : std::u16string_view(levelName(record.level())));
  out.appendAscii(" | Thread: ");
  out.append(record.threadName());
  out.appendAscii(" | Desc: ");
  frame.headerBytes = out.bytes().size();
  frame.headerUnits = out.units();
  out.appendPiece(frame.lineBreak);
  frame.header.assign(out.bytes(), out.units());
  out.clear();
  frame.tag.assign(record.tag());
  frame.origin.assign(record.originName());
  frame.thread.assign(record.threadName());
  frame.level = record.level();
  frame.valid = true;
}

// The digits end 16 bytes before the end of their memory, so that they are
// copied in whole steps (a copy of variable length is a library call).
void appendDecimalBytes(FileLayoutText& out, std::int64_t n) {
  char digits[36];
  const std::string_view text = decimalDigits(n, digits + 20);
  out.appendPadded(text.data(), text.size(), static_cast<std::int64_t>(text.size()));
}

void appendLogTimeBytes(FileLayoutText& out, std::int64_t millis) {
  if (millis <= -kKeptTimeRange || millis >= kKeptTimeRange) {
    out.appendAscii(" | ");
    out.append(formatDate(millis, u"yyyy-MM-dd HH:mm:ss.SSS"));
    return;
  }
  const int rest = millisInKeptSecond(out, millis, [&](const std::u16string& text) {
    // The date text is digits and separators: one unit per byte.
    const std::string bytes = " | " + encodeUtf8String(text);
    out.cachedTime.assign(bytes, static_cast<std::int64_t>(bytes.size()));
  });
  out.appendPiece(out.cachedTime);
  char fraction[16];
  out.appendPadded(fractionDigits(rest, fraction).data(), 3, 3);
}

void renderFileUtf8(const LogEntry& record, FileLayoutText& out, std::u16string_view message) {
  if (!frameFits(out.frame, record)) makeFrame(out, record);
  const FileLayoutText::RecordFrame& frame = out.frame;
  out.clear();
  out.appendPiece(frame.head);
  appendDecimalBytes(out, record.sequenceNumber());
  appendLogTimeBytes(out, record.time());
  if (record.description().empty()) {
    out.appendPiece(frame.header);
  } else {
    out.appendPiece(frame.header, frame.headerBytes, frame.headerUnits);
    out.appendBody(record.description(), frame.prefixBytes, frame.prefixUnits);
    // appendBody(u"\r\n"): its carriage return makes the line feed's own.
    out.appendPiece(frame.lineBreak);
  }
  if (const LoggedFailure* failure = record.exception()) {
    out.appendBody(failure->exceptionText, frame.prefixBytes, frame.prefixUnits);
    return;
  }
  out.appendBody(message, frame.prefixBytes, frame.prefixUnits);
  out.appendPiece(frame.lineBreak);
}

}  // namespace

void FileLayoutText::Piece::assign(std::string_view bytes, std::int64_t units) {
  storage_.assign(bytes);
  storage_.resize(bytes.size() + 16);  // the last step's overhang
  size_ = bytes.size();
  units_ = units;
}

FileLayoutText::FileLayoutText(std::size_t initialBytes) {
  storage_.resize(initialBytes + kHeadroom);
}

void FileLayoutText::grow(std::size_t more) {
  std::size_t grown = storage_.size() * 2;
  storage_.resize(grown > size_ + more ? grown : size_ + more);
}

void FileLayoutText::appendBody(std::u16string_view text, std::size_t prefixBytes,
                                std::int64_t prefixUnits) {
  for (;;) {
    // 7-bit units up to the next line feed in one pass; the rest by append.
    const std::size_t copied =
        copySevenBitLineRun(text.data(), text.size(), reserve(text.size() + kHeadroom));
    size_ += copied;
    units_ += static_cast<std::int64_t>(copied);
    text.remove_prefix(copied);
    if (text.empty()) return;
    std::size_t feed = text.find(u'\n');
    if (feed == std::u16string_view::npos) break;
    append(text.substr(0, feed));
    if (endsWithReturn()) {
      appendAscii("\n");
    } else {
      appendAscii("\r\n");
    }
    repeatStart(prefixBytes, prefixUnits);
    text.remove_prefix(feed + 1);
  }
  append(text);
}

// In fixed steps that the compiler copies inline: a library call costs more
// than the prefix's few bytes. The reserve covers the last step's overhang.
void FileLayoutText::repeatStart(std::size_t bytes, std::int64_t units) {
  char* out = reserve(bytes + 8 + kHeadroom);
  for (std::size_t at = 0; at < bytes; at += 8) std::memcpy(out + at, storage_.data() + at, 8);
  size_ += bytes;
  units_ += units;
}

// The forms of encodeUtf8, unit by unit where the text is not 7-bit.
void FileLayoutText::appendEncoded(std::u16string_view text, std::size_t done) {
  size_ += done;
  units_ += static_cast<std::int64_t>(done);
  char* out = storage_.data() + size_;
  const char16_t* in = text.data();
  const char16_t* end = in + text.size();
  while (in < end) {
    const std::size_t run = copySevenBitRun(in, static_cast<std::size_t>(end - in), out);
    in += run;
    out += run;
    if (in == end) break;
    std::uint32_t c = *in++;
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xDC00 && in < end && *in >= 0xDC00 && *in < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*in++ - 0xDC00);
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {  // includes an unpaired surrogate, as its own value
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  size_ = static_cast<std::size_t>(out - storage_.data());
  units_ += static_cast<std::int64_t>(text.size());
}

std::u16string logPrefix(std::u16string_view tag, std::u16string_view originName) {
  std::u16string prefix;
  Utf16Text out(prefix);
  out.start();
  appendPrefix(out, tag, originName);
  return prefix;
}

// The message first, as renderFileRecord does.
void renderFileLayout(const LogEntry& record, FileLayoutText& out) {
  std::optional<std::u16string_view> plain = record.message().plainText();
  std::u16string computed;
  if (record.exception() == nullptr && !plain) computed = record.messageText();
  renderFileUtf8(record, out, plain ? *plain : std::u16string_view(computed));
}

void renderFileLayout(const LogEntry& record, std::u16string& out) {
  renderFileRecord(record, Utf16Text(out));
}

void renderConsoleLayout(const LogEntry& record, std::u16string& out) {
  std::u16string body;
  if (const LoggedFailure* failure = record.exception()) {
    body = u"Desc: ";
    body.append(record.description());
    body += u"\n";
    body += failure->exceptionText;
  } else {
    if (!trim(record.description()).empty()) {
      body.append(record.description());
      body += u":\n";
    }
    body.append(trim(record.messageText()));
  }
  applyPrefix(body, logPrefix(record.tag(), record.originName()), out);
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
