#include "tools/quorpack/rtf.h"

#include "runtime/text.h"

namespace quor::quorpack {

namespace {

void appendEscaped(std::u16string& out, std::u16string_view text) {
  for (const char16_t unit : text) {
    if (unit == u'\\' || unit == u'{' || unit == u'}') {
      out += u'\\';
      out += unit;
    } else if (unit == u'\t') {
      out += u"\\tab ";
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += unit;
    } else if (unit >= 0x80) {
      // RTF numbers are signed 16-bit; "?" is what readers without Unicode show.
      out += u"\\u" + decimal(static_cast<std::int16_t>(unit)) + u"?";
    }  // other control characters carry nothing
  }
}

bool startsWith(std::u16string_view line, std::u16string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

void appendParagraph(std::u16string& out, std::u16string_view line) {
  if (startsWith(line, u"## ")) {
    out += u"\\pard\\sb200\\sa80\\b ";
    appendEscaped(out, line.substr(3));
    out += u"\\b0\\par\n";
  } else if (startsWith(line, u"# ")) {
    out += u"\\pard\\qc\\sa240\\b\\fs26 ";
    appendEscaped(out, line.substr(2));
    out += u"\\b0\\fs18\\par\n";
  } else {
    out += u"\\pard\\sa120 ";
    appendEscaped(out, line);
    out += u"\\par\n";
  }
}

}  // namespace

std::u16string plainTextToRtf(std::u16string_view text, const RtfFont& font) {
  std::u16string out = u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset" +
                       decimal(font.charset) + u" ";
  appendEscaped(out, font.name);
  out += u";}}\n\\viewkind4\\f0\\fs18\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (line.find_first_not_of(u" \t") != std::u16string_view::npos) appendParagraph(out, line);
    start = end + 1;
  }
  out += u"}\n";
  return out;
}

}  // namespace quor::quorpack
