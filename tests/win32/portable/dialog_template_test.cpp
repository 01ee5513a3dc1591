/*
 * Checks the bytes of a serialized extended dialog template by reading them back with a small
 * parser of its own. The helpers pass an offset along: text() and skipHeaderTexts() move it
 * forward, after which parseItems() walks the controls. The fixed header takes 26 bytes; menu,
 * class, title and, if the style asks for it, the font follow.
 */
#include "win32/portable/dialog_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor {
namespace {

// Puts the low byte first whatever the machine's own order. at() throws beyond the end, so a
// template that is too short fails the test instead of reading stray memory.
std::uint16_t word(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t dword(const Bytes& b, std::size_t at) {
  return word(b, at) | (static_cast<std::uint32_t>(word(b, at + 2)) << 16);
}
// The NUL-ended UTF-16 text at, and the offset after it.
std::u16string text(const Bytes& b, std::size_t& at) {
  std::u16string out;
  // Stops on the NUL without stepping over it; the line after the loop does that.
  for (std::uint16_t unit; (unit = word(b, at)) != 0; at += 2) out += static_cast<char16_t>(unit);
  at += 2;
  return out;
}

// Menu, class, title, the font numbers and the typeface.
void skipHeaderTexts(const Bytes& b, std::size_t& at) {
  for (int i = 0; i < 3; ++i) text(b, at);
  // Two bytes each for point size and weight, one each for italic and character set. The template
  // must have a font block, or this would skip into the items.
  at += 6;
  text(b, at);
}

// A reader of the serialized form as the system reads it.
struct ParsedItem {
  std::size_t offset;
  std::uint32_t style;
  std::uint32_t id;
  std::u16string className;  // "#130" for an ordinal
  std::u16string title;
};

std::vector<ParsedItem> parseItems(const Bytes& b, std::size_t at, int count) {
  std::vector<ParsedItem> items;
  for (int i = 0; i < count; ++i) {
    // Rounds up to a multiple of four: 78 becomes 80, and 80 stays.
    at = (at + 3) & ~std::size_t{3};
    // Within an item, the style is at 8 and the id at 20, after the help id, the extended style
    // and four 16-bit position and size values. The fixed part is 24 bytes long.
    ParsedItem item{at, dword(b, at + 8), dword(b, at + 20), u"", u""};
    at += 24;
    // 0xFFFF in place of a text announces a predefined window class, whose number is in the next
    // word.
    if (word(b, at) == 0xFFFF) {
      item.className = u"#";
      for (char c : std::to_string(word(b, at + 2))) item.className += static_cast<char16_t>(c);
      at += 4;
    } else {
      item.className = text(b, at);
    }
    item.title = text(b, at);
    EXPECT_EQ(word(b, at), 0) << "creation data";
    at += 2;
    items.push_back(item);
  }
  return items;
}

// A dialog with a class given by name and others given by number. The style contains the font bit
// 0x40, so a font block is written, as skipHeaderTexts() requires.
DialogTemplate agreementLikeTemplate(std::u16string description) {
  DialogTemplate dialog;
  dialog.title = u"License";
  dialog.style = 0x90CD00C8;
  dialog.extendedStyle = 0x8;
  dialog.items = {
      {0, 0, 0x50A10804, 0, 0, 0, 0, 13, std::u16string(u"RichEdit20A"), u""},
      {0, 0, 0x50000020, 0, 0, 0, 0, 10, kStaticClass, std::move(description)},
      {0, 0, 0x50010000, 0, 0, 0, 0, 15, kButtonClass, u"&Decline"},
      {0, 0, 0x50010001, 0, 0, 0, 0, 14, kButtonClass, u"&Accept"},
  };
  return dialog;
}

TEST(DialogTemplateTest, HeaderAndFontAreLittleEndian) {
  Bytes b = agreementLikeTemplate(u"Read it").serialize();
  ASSERT_GE(b.size(), 4u);
  // Version 1 and the signature 0xFFFF, low byte first, mark the extended form of the template.
  EXPECT_EQ((std::vector<int>{b[0], b[1], b[2], b[3]}), (std::vector<int>{0x01, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(dword(b, 4), 0u);           // help id
  EXPECT_EQ(dword(b, 8), 0x8u);         // extended style
  EXPECT_EQ(dword(b, 12), 0x90CD00C8u);  // style
  EXPECT_EQ(word(b, 16), 4);            // items
  // Position and size, four words that are all zero in this dialog.
  for (std::size_t at = 18; at < 26; at += 2) EXPECT_EQ(word(b, at), 0) << at;
  std::size_t at = 26;
  EXPECT_EQ(text(b, at), u"");  // menu
  EXPECT_EQ(text(b, at), u"");  // class
  EXPECT_EQ(text(b, at), u"License");
  EXPECT_EQ(word(b, at), 8);    // points
  EXPECT_EQ(word(b, at + 2), 0);  // weight
  EXPECT_EQ(b[at + 4], 0);      // italic
  EXPECT_EQ(b[at + 5], 1);      // DEFAULT_CHARSET
  at += 6;
  EXPECT_EQ(text(b, at), u"MS Shell Dlg");
}

TEST(DialogTemplateTest, EveryItemStartsOnADwordWhateverTheTextLengths) {
  // Description lengths 0..4 move the following items through every offset mod 4.
  for (const std::u16string description : {u"", u"a", u"ab", u"abc", u"abcd"}) {
    // With "a" the second item ends at 166 and the third starts at 168 after two bytes of padding;
    // with "ab" it ends at 168 and needs none.
    DialogTemplate dialog = agreementLikeTemplate(description);
    Bytes b = dialog.serialize();
    EXPECT_EQ(b.size() % 4, 0u);
    std::size_t at = 26;
    skipHeaderTexts(b, at);
    std::vector<ParsedItem> items = parseItems(b, at, 4);
    ASSERT_EQ(items.size(), 4u);
    for (const ParsedItem& item : items) EXPECT_EQ(item.offset % 4, 0u);
    // Padding is zero bytes.
    for (std::size_t i = at; i < items[0].offset; ++i) EXPECT_EQ(b[i], 0);
    // A control written at the wrong place would make these classes and titles come out garbled.
    EXPECT_EQ(items[0].className, u"RichEdit20A");
    EXPECT_EQ(items[1].className, u"#130");
    EXPECT_EQ(items[1].title, description);
    EXPECT_EQ(items[2].className, u"#128");
    EXPECT_EQ(items[3].id, 14u);
    EXPECT_EQ(items[3].style, 0x50010001u);
    EXPECT_EQ(items[3].title, u"&Accept");
  }
}

TEST(DialogTemplateTest, NoFontBlockWithoutTheFontStyles) {
  DialogTemplate dialog;
  dialog.title = u"T";
  dialog.style = 0x80C00000;
  Bytes b = dialog.serialize();
  // Header 26 bytes, two empty texts, "T" and NUL: 34, padded to 36.
  EXPECT_EQ(b.size(), 36u);
  dialog.style |= 0x40;  // DS_SETFONT alone brings the font in
  EXPECT_GT(dialog.serialize().size(), 36u);
}

TEST(DialogTemplateTest, TextsKeepTheirUtf16Units) {
  // The last character lies outside the 16-bit range and is stored as two units, both of which
  // must survive.
  DialogTemplate dialog = agreementLikeTemplate(u"请阅读\U0001F600");
  Bytes b = dialog.serialize();
  std::size_t at = 26;
  skipHeaderTexts(b, at);
  EXPECT_EQ(parseItems(b, at, 4)[1].title, u"请阅读\U0001F600");
}

}  // namespace
}  // namespace quor
