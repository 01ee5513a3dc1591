#include "runtime/log_layout.h"

#include <bit>
#include <cstring>

#include "formats/charsets.h"
#include "formats/dates.h"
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

// n in decimal, as decimal() writes it, into the end of digits; 64-bit
// division only above 32 bits.
template <typename Char>
std::basic_string_view<Char> decimalDigits(std::int64_t n, Char (&digits)[24]) {
  Char* end = digits + 24;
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
  char16_t digits[24];
  out.append(decimalDigits(n, digits));
}

// Where millis falls in the second whose text out keeps, the text made
// anew first when it falls outside; encode turns the UTF-16 date text into
// what out keeps.
template <typename Text, typename Encode>
int millisInKeptSecond(Text& out, std::int64_t millis, Encode encode) {
  std::int64_t sinceKept = out.cachedSecond == INT64_MIN ? -1 : millis - out.cachedSecond * 1000;
  if (sinceKept < 0 || sinceKept >= 1000) {
    std::int64_t second = millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
    out.cachedSecond = INT64_MIN;
    out.cachedTime = encode(formatDate(second * 1000, u"yyyy-MM-dd HH:mm:ss."));
    out.cachedSecond = second;
    sinceKept = millis - second * 1000;
  }
  return static_cast<int>(sinceKept);
}

template <typename Char>
std::basic_string_view<Char> fractionDigits(int millis, Char (&digits)[3]) {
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
  const int rest = millisInKeptSecond(out, millis, [](std::u16string text) { return text; });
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
// The same bytes as renderFile's. The pieces that depend only on the tag and
// origin, and on the level and thread name, are copied from the record
// before when those agree; the time text is kept up to the second.

void appendPrefixPiece(FileLayoutText& out, std::u16string_view tag, std::u16string_view origin) {
  FileLayoutText::CachedPiece& piece = out.cachedPrefix;
  if (piece.matches(tag, origin, 0)) {
    out.appendBytes(piece.bytes, piece.units);
    return;
  }
  Utf8Text text(out);
  appendPrefix(text, tag, origin);
  piece.valid = false;
  piece.first.assign(tag);
  piece.second.assign(origin);
  piece.bytes.assign(out.bytes());
  piece.units = out.units();
  piece.valid = true;
}

// " | Level: " + level + " | Thread: " + thread name + " | Desc: "; a thread
// name has no line feed (records cut it at the first), so it needs no prefix.
void appendLevelThreadPiece(FileLayoutText& out, int level, std::u16string_view threadName) {
  FileLayoutText::CachedPiece& piece = out.cachedLevelThread;
  if (piece.matches(threadName, {}, level)) {
    out.appendBytes(piece.bytes, piece.units);
    return;
  }
  const std::size_t startBytes = out.bytes().size();
  const std::int64_t startUnits = out.units();
  out.appendAscii(" | Level: ");
  std::u16string_view known = knownLevelName(level);
  out.append(!known.empty() ? known : std::u16string_view(levelName(level)));
  out.appendAscii(" | Thread: ");
  out.append(threadName);
  out.appendAscii(" | Desc: ");
  piece.valid = false;
  piece.first.assign(threadName);
  piece.number = level;
  piece.bytes.assign(out.bytes().substr(startBytes));
  piece.units = out.units() - startUnits;
  piece.valid = true;
}

void appendDecimalBytes(FileLayoutText& out, std::int64_t n) {
  char digits[24];
  const std::string_view text = decimalDigits(n, digits);
  out.appendBytes(text, static_cast<std::int64_t>(text.size()));
}

void appendLogTimeBytes(FileLayoutText& out, std::int64_t millis) {
  if (millis <= -kKeptTimeRange || millis >= kKeptTimeRange) {
    out.append(formatDate(millis, u"yyyy-MM-dd HH:mm:ss.SSS"));
    return;
  }
  const int rest = millisInKeptSecond(
      out, millis, [](const std::u16string& text) { return encodeUtf8String(text); });
  // The date text is digits and separators: one unit per byte.
  out.appendBytes(out.cachedTime, static_cast<std::int64_t>(out.cachedTime.size()));
  char fraction[3];
  out.appendBytes(fractionDigits(rest, fraction), 3);
}

void renderFileUtf8(const LogEntry& record, FileLayoutText& out, std::u16string_view message) {
  out.clear();
  appendPrefixPiece(out, record.tag(), record.originName());
  const std::size_t prefixBytes = out.bytes().size();
  const std::int64_t prefixUnits = out.units();
  out.appendAscii("#:");
  appendDecimalBytes(out, record.sequenceNumber());
  out.appendAscii(" | ");
  appendLogTimeBytes(out, record.time());
  appendLevelThreadPiece(out, record.level(), record.threadName());
  out.appendBody(record.description(), prefixBytes, prefixUnits);
  // appendBody(u"\r\n"): its carriage return makes the line feed's own.
  out.appendAscii("\r\n");
  out.repeatStart(prefixBytes, prefixUnits);
  if (const LoggedFailure* failure = record.exception()) {
    out.appendBody(failure->exceptionText, prefixBytes, prefixUnits);
    return;
  }
  out.appendBody(message, prefixBytes, prefixUnits);
  out.appendAscii("\r\n");
  out.repeatStart(prefixBytes, prefixUnits);
}

// Eight units below U+0080 to their bytes, in 32-bit words (the i686 build
// has no vector registers to count on); false, writing nothing, otherwise.
[[gnu::always_inline]] inline bool narrowEight(const char16_t* in, char* out) {
  std::uint32_t w[4];
  std::memcpy(w, in, sizeof w);
  if (((w[0] | w[1] | w[2] | w[3]) & 0xFF80FF80u) != 0) return false;
  if constexpr (std::endian::native == std::endian::little) {
    auto pack = [](std::uint32_t a, std::uint32_t b) {
      return (a & 0x7Fu) | ((a >> 8) & 0x7F00u) | ((b & 0x7Fu) << 16) | ((b << 8) & 0x7F000000u);
    };
    const std::uint32_t bytes[2] = {pack(w[0], w[1]), pack(w[2], w[3])};
    std::memcpy(out, bytes, sizeof bytes);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(in[i]);
  }
  return true;
}

// Eight units below U+0080, none a line feed, to their bytes; false, writing
// nothing, otherwise. Lanes of 16 bits: a zero lane after the XOR with line
// feeds is a line feed (a borrow may flag the lane above too, which only
// sends those units the slow way).
[[gnu::always_inline]] inline bool narrowPlainEight(const char16_t* in, char* out) {
  std::uint32_t w[4];
  std::memcpy(w, in, sizeof w);
  if (((w[0] | w[1] | w[2] | w[3]) & 0xFF80FF80u) != 0) return false;
  auto feedLanes = [](std::uint32_t v) {
    std::uint32_t f = v ^ 0x000A000Au;
    return (f - 0x00010001u) & ~f & 0x80008000u;
  };
  if ((feedLanes(w[0]) | feedLanes(w[1]) | feedLanes(w[2]) | feedLanes(w[3])) != 0) return false;
  return narrowEight(in, out);
}

// A machine word of units below U+0080, none a line feed, to their bytes;
// false, writing nothing, otherwise. Lanes of 16 bits: a zero lane after the
// XOR with line feeds is a line feed.
using Word = std::uintptr_t;
constexpr std::size_t kWordUnits = sizeof(Word) / 2;
constexpr Word lanes(std::uint16_t lane) { return static_cast<Word>(0x0001000100010001ull) * lane; }

bool narrowPlainWord(const char16_t* in, char* out) {
  Word v;
  std::memcpy(&v, in, sizeof v);
  if ((v & lanes(0xFF80)) != 0) return false;
  Word feeds = v ^ lanes(0x000A);
  if (((feeds - lanes(1)) & ~feeds & lanes(0x8000)) != 0) return false;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < kWordUnits; ++i) out[i] = static_cast<char>(in[i]);
    return true;
  }
  // From the register: a store through char* could alias the text.
  Word packed = 0;
  for (std::size_t i = 0; i < kWordUnits; ++i) packed |= ((v >> (16 * i)) & 0x7F) << (8 * i);
  std::memcpy(out, &packed, kWordUnits);
  return true;
}

}  // namespace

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
    char* out = reserve(text.size() + kHeadroom);
    std::size_t copied = 0;
    while (text.size() - copied >= 8 && narrowPlainEight(text.data() + copied, out + copied)) {
      copied += 8;
    }
    while (text.size() - copied >= kWordUnits &&
           narrowPlainWord(text.data() + copied, out + copied)) {
      copied += kWordUnits;
    }
    while (copied < text.size() && text[copied] < 0x80 && text[copied] != u'\n') {
      out[copied] = static_cast<char>(text[copied]);
      ++copied;
    }
    size_ += copied;
    units_ += static_cast<std::int64_t>(copied);
    text.remove_prefix(copied);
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
    while (end - in >= 8 && narrowEight(in, out)) {
      in += 8;
      out += 8;
    }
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
