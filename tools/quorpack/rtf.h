// Turns an agreement kept as plain UTF-8 text into the RTF the agreement
// dialog's rich edit shows: "# " opens the title, "## " a heading, every
// other non-empty line is a paragraph. Output is 7-bit: anything else is a
// \uN? escape, so the text shows in every script whatever the code page.
#pragma once

#include <string>
#include <string_view>

namespace quor::quorpack {

struct RtfFont {
  std::u16string name = u"Arial";
  int charset = 0;  // \fcharset: 0 ANSI, 134 GB2312, 136 Big5, 129 Hangul
};

std::u16string plainTextToRtf(std::u16string_view text, const RtfFont& font);

}  // namespace quor::quorpack
