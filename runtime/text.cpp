/*
 * Builds the UTF-16 text that goes into messages, lists and command lines. The number printers
 * fill a small buffer from its end, formatCount passes such a result on to groupThousands, and the
 * braceList overloads share one joining loop. The placeholder formatter walks its format once and
 * still returns text when it has logged misuse. Printability above U+00A0 and the letters of
 * placeholders are decided by Unicode general categories. No state is kept between calls.
 */
#include "runtime/text.h"

#include <algorithm>

#include "formats/unicode_tables.h"
#include "runtime/log.h"

namespace quor {

std::u16string decimal(std::int64_t n) {
  // The longest result, that of the smallest 64-bit value, takes 20 units: a sign and 19 digits.
  char16_t digits[24];
  int at = 24;
  // Work in unsigned so that the smallest value negates cleanly.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : n;
  // Running at least once makes zero print as "0" instead of an empty text.
  do {
    digits[--at] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[--at] = u'-';
  return std::u16string(digits + at, digits + 24);
}

std::u16string hex64(std::uint64_t n) {
  char16_t digits[16];
  int at = 16;
  do {
    // Four bits make one digit, so 64 bits fit the 16 units of the buffer.
    digits[--at] = u"0123456789abcdef"[n & 15];
    n >>= 4;
  } while (n != 0);
  return std::u16string(digits + at, digits + 16);
}

// Widening adds only leading zeros, which hex64 does not print.
std::u16string hex32(std::uint32_t n) { return hex64(n); }

std::u16string ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

// ---------------------------------------------------------------- formatMessage

namespace {

constexpr std::u16string_view kStringMiscTag = u"StringMisc";

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at index (a surrogate pair counts as one) and its length.
std::pair<char32_t, std::size_t> codePointAt(std::u16string_view text, std::size_t index) {
  const char32_t first = text[index];
  if (isHighSurrogate(first) && index + 1 < text.size() && isLowSurrogate(text[index + 1])) {
    // Example: the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
    // without its partner is returned below as it is, with length 1.
    return {0x10000 + ((first - 0xD800) << 10) + (text[index + 1] - 0xDC00), 2};
  }
  return {first, 1};
}

bool isLetter(char32_t c) {
  switch (generalCategory(c)) {
    case GeneralCategory::Lu:
    case GeneralCategory::Ll:
    case GeneralCategory::Lt:
    case GeneralCategory::Lm:
    case GeneralCategory::Lo:
      return true;
    default:
      return false;
  }
}

// Digits name 0..9, letters their lower-case code minus 87 ('a' is 10);
// -1 for anything else.
std::int64_t placeholderIndex(char32_t c) {
  const char32_t lower = toLowerCase(c);
  const int digit = decimalDigitValue(lower);
  if (digit >= 0) return digit;
  // 'a' is 97 and gives 10, 'z' gives 35. Letters outside ASCII pass too, with larger indexes that
  // need as many arguments.
  if (isLetter(lower)) return static_cast<std::int64_t>(lower) - 87;
  return -1;
}

void appendArgument(std::u16string& out, const MessageArgument& argument) {
  if (argument) {
    out += *argument;
  } else {
    out += u"null";
  }
}

// Plain concatenation, so a warning about a faulty format does not run that format through
// formatMessage again.
std::u16string withFormat(std::u16string_view before, std::u16string_view format,
                          std::u16string_view after) {
  std::u16string text(before);
  text += format;
  text += after;
  return text;
}

}  // namespace

std::u16string formatMessage(std::u16string_view format,
                             const std::vector<MessageArgument>& arguments) {
  std::u16string out;
  // Entry 0 is the format itself, so there is one entry more than there are arguments.
  const std::int64_t entries = static_cast<std::int64_t>(arguments.size()) + 1;
  std::int64_t highestUsed = 0;
  std::size_t at = 0;
  while (at < format.size()) {
    const std::size_t percent = format.find(u'%', at);
    if (percent == std::u16string_view::npos) {
      out += format.substr(at);
      break;
    }
    out += format.substr(at, percent - at);
    if (percent + 1 == format.size()) {
      log(withFormat(u"Format ", format, u" ends with a single %"), kLevelWarningFlagged,
          kStringMiscTag);
      // Leaves only the loop; the check for unused arguments below still runs.
      break;
    }
    // At least one unit follows the percent sign here, as codePointAt needs. Its width makes the
    // loop skip a surrogate pair whole, without leaving the second half in the output.
    const auto [c, width] = codePointAt(format, percent + 1);
    at = percent + 1 + width;
    if (c == u'%') {
      out += u'%';
      continue;
    }
    const std::int64_t index = placeholderIndex(c);
    if (index < 0) continue;
    if (index >= entries) {
      log(withFormat(u"Format ", format, u" refer to argument larger than given."),
          kLevelWarningFlagged, kStringMiscTag);
      continue;
    }
    if (index == 0) {
      out += format;
    } else {
      // Entries count from 1 and the vector from 0: "%b" has index 11 and takes arguments[10].
      appendArgument(out, arguments[static_cast<std::size_t>(index - 1)]);
    }
    highestUsed = std::max(highestUsed, index);
  }
  // Only the highest index counts: with three arguments a lone "%3" logs nothing, while "%1%2"
  // does. "%0" uses no argument.
  if (highestUsed < static_cast<std::int64_t>(arguments.size())) {
    log(withFormat(u"Too many (unused) arguments to format string: ", format, u""),
        kLevelWarning, kStringMiscTag);
  }
  return out;
}

std::u16string formatMessage1(std::u16string_view format, MessageArgument argument) {
  return formatMessage(format, {std::move(argument)});
}

// ---------------------------------------------------------------- quoting

std::size_t findQuotingTrigger(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] <= u' ' || text[i] == u'"') return i;
  }
  return std::u16string_view::npos;
}

bool needsQuoting(std::u16string_view text) {
  // Empty text needs quotes because it would otherwise vanish from the command line.
  return text.empty() || findQuotingTrigger(text) != std::u16string_view::npos;
}

void appendQuotedArgument(std::u16string& out, std::u16string_view text) {
  out += u'"';
  std::size_t backslashes = 0;
  for (char16_t c : text) {
    // The run of backslashes is already in the output, so adding as many again doubles it, and one
    // more escapes the quote: one backslash and a quote become three backslashes and a quote.
    if (c == u'"') out.append(backslashes + 1, u'\\');
    backslashes = c == u'\\' ? backslashes + 1 : 0;
    out += c;
  }
  // The closing quote must not be escaped by a trailing run.
  out.append(backslashes, u'\\');
  out += u'"';
}

std::u16string quoteArgument(std::u16string_view text) {
  if (!needsQuoting(text)) return std::u16string(text);
  std::u16string out;
  appendQuotedArgument(out, text);
  return out;
}

void quoteArguments(std::vector<std::u16string>& arguments) {
  // Not to be applied twice: the quotes added the first time would themselves be escaped and
  // quoted.
  for (std::u16string& argument : arguments) argument = quoteArgument(argument);
}

// ---------------------------------------------------------------- characters

bool isPrintable(char32_t c) {
  if (c <= 0xA0) return c >= 0x20 && c <= 0x7E;
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;
  switch (generalCategory(c)) {
    case GeneralCategory::Cn:
    case GeneralCategory::Zs:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp:
    case GeneralCategory::Cc:
    case GeneralCategory::Cf:
    case GeneralCategory::Co:
    case GeneralCategory::Cs:
      return false;
    case GeneralCategory::Mn:
      return c < 0xF000;
    default:
      return true;
  }
}

namespace {

void appendUnicodeEscape(std::u16string& out, char16_t unit) {
  out += u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += u"0123456789abcdef"[(unit >> shift) & 15];
}

}  // namespace

void appendEscapedChar(std::u16string& out, char32_t c) {
  switch (c) {
    case u'\t': out += u"\\t"; return;
    case u'\n': out += u"\\n"; return;
    case u'\r': out += u"\\r"; return;
    case u'\'':
    case u'\\':
      out += u'\\';
      out += static_cast<char16_t>(c);
      return;
    default:
      break;
  }
  // isPrintable also accepts characters beyond ASCII, so the limit '~' is what keeps the output
  // 7-bit.
  if (c <= u'~' && isPrintable(c)) {
    out += static_cast<char16_t>(c);
  } else if (c <= 0xFFFF) {
    appendUnicodeEscape(out, static_cast<char16_t>(c));
  } else if (c <= 0x10FFFF) {
    appendUnicodeEscape(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    appendUnicodeEscape(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    appendUnicodeEscape(out, 0xFFFD);  // not a character at all
  }
}

std::u16string quoteChar(char32_t c) {
  std::u16string out(1, u'\'');
  appendEscapedChar(out, c);
  out += u'\'';
  return out;
}

// ---------------------------------------------------------------- numbers

std::u16string groupThousands(std::u16string_view text, char16_t separator) {
  const std::size_t signLength = !text.empty() && text[0] == u'-' ? 1 : 0;
  const std::u16string_view digits = text.substr(signLength);
  if (digits.size() <= 4) return std::u16string(text);
  std::u16string out(text.substr(0, signLength));
  // The first group takes what does not fill a group of three: 7 digits split into 1, 3 and 3, as
  // in 1'234'567. For a remainder of 0 it must be 3, or the digits would begin with a separator.
  std::size_t firstGroup = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out += digits.substr(0, firstGroup);
  for (std::size_t at = firstGroup; at < digits.size(); at += 3) {
    out += separator;
    out += digits.substr(at, 3);
  }
  return out;
}

std::u16string formatCount(std::int64_t n) { return groupThousands(decimal(n), u'\''); }

// ---------------------------------------------------------------- lists

namespace {

template <typename Items, typename AppendItem>
std::u16string bracedJoin(const Items& items, std::u16string_view separator,
                          AppendItem appendItem) {
  std::u16string out(1, u'{');
  // A flag rather than a look at the output, because an empty first element must still be followed
  // by a separator, as in "{,a}".
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += separator;
    first = false;
    appendItem(out, item);
  }
  out += u'}';
  return out;
}

}  // namespace

std::u16string braceList(std::span<const std::u16string> items, std::u16string_view separator) {
  return bracedJoin(items, separator,
                    [](std::u16string& out, const std::u16string& item) { out += item; });
}

std::u16string braceList(std::span<const std::optional<std::u16string>> items,
                         std::u16string_view separator) {
  return bracedJoin(items, separator, appendArgument);
}

std::u16string braceList(const std::vector<std::u16string>* items,
                         std::u16string_view separator) {
  // Keeps a missing list distinct from an empty one, which gives "{}".
  if (items == nullptr) return u"(null)";
  return braceList(std::span<const std::u16string>(*items), separator);
}

std::u16string joinStrings(std::span<const std::u16string> items, char16_t separator) {
  std::u16string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += separator;
    out += items[i];
  }
  return out;
}

std::vector<std::u16string> splitString(std::u16string_view text, char16_t separator,
                                        bool keepEmpty) {
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  while (true) {
    // After the last separator find returns npos; min turns that into the end of the text, so the
    // last piece needs no code of its own.
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (keepEmpty || end > start) pieces.emplace_back(text.substr(start, end - start));
    if (end == text.size()) break;
    // end is below the size here, so start stays within the text or at its end. After a trailing
    // separator it equals the size and gives one more empty piece: "a," becomes "a" and "" when
    // empty pieces are kept.
    start = end + 1;
  }
  return pieces;
}

}  // namespace quor
