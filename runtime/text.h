// Small text utilities that shape what users and the log see: numbers, the
// numbered-placeholder formatter, command-line quoting, character escapes,
// lists. Text is UTF-16; every function is pure except formatMessage, which
// logs misuse of its format under "StringMisc".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// n in decimal.
std::u16string decimal(std::int64_t n);
// n in lower-case hexadecimal without leading zeros ("0" for zero).
std::u16string hex32(std::uint32_t n);
std::u16string hex64(std::uint64_t n);
// Widens 7-bit text (literals, numbers printed by the C library).
std::u16string ascii(std::string_view text);

// A formatter argument; absent shows as "null".
using MessageArgument = std::optional<std::u16string>;

// Replaces "%0" (the format itself), "%1".."%9" and "%a".."%z" (10..35, either
// case) by their entries and "%%" by "%"; "%" before any other character
// drops both. A lone trailing "%", an index beyond the arguments and unused
// arguments are logged as warnings, never raised.
std::u16string formatMessage(std::u16string_view format,
                             const std::vector<MessageArgument>& arguments);
std::u16string formatMessage1(std::u16string_view format, MessageArgument argument);

// Windows command-line quoting, by the rule that splits a command line into
// arguments: text without blanks, controls or double quotes stays as it is.
bool needsQuoting(std::u16string_view text);
// Index of the first character that forces quoting, or npos.
std::size_t findQuotingTrigger(std::u16string_view text);
// Appends the text between double quotes with its quotes and the backslashes
// before them (and before the closing quote) escaped.
void appendQuotedArgument(std::u16string& out, std::u16string_view text);
std::u16string quoteArgument(std::u16string_view text);
// Replaces every element by quoteArgument of it.
void quoteArguments(std::vector<std::u16string>& arguments);

// Whether a character can be shown as itself in a message.
bool isPrintable(char32_t c);
// Appends c escaped: \t \n \r, backslash before ' and \, "\u" + four hex
// digits for anything above '~' or unprintable (supplementary characters as
// their two surrogates).
void appendEscapedChar(std::u16string& out, char32_t c);
// The escaped character between single quotes, as in '\t' or '\u00e9'.
std::u16string quoteChar(char32_t c);

// Decimal text (optional leading '-') of more than four digits gets the
// separator before every group of three counted from the right.
std::u16string groupThousands(std::u16string_view text, char16_t separator);
// n in decimal, grouped with "'" outside -9999..9999.
std::u16string formatCount(std::int64_t n);

// "{" + the elements joined by the separator + "}"; absent elements show as
// "null", an absent list as "(null)".
std::u16string braceList(std::span<const std::u16string> items,
                         std::u16string_view separator = u",");
std::u16string braceList(std::span<const std::optional<std::u16string>> items,
                         std::u16string_view separator = u",");
std::u16string braceList(const std::vector<std::u16string>* items,
                         std::u16string_view separator = u",");

std::u16string joinStrings(std::span<const std::u16string> items, char16_t separator);
// The pieces between separators; with keepEmpty, k separators give k + 1
// pieces, without it empty pieces are left out.
std::vector<std::u16string> splitString(std::u16string_view text, char16_t separator,
                                        bool keepEmpty);

}  // namespace quor
