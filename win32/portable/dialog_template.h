// An in-memory extended dialog template (DLGTEMPLATEEX) before and after
// serialization: the dialog's header, font and items as plain values, and
// the little-endian bytes the system reads. Pure, so it builds everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "formats/bytes.h"

namespace quor {

// A predefined window class by its ordinal (0x80 button, 0x82 static).
struct ClassOrdinal {
  std::uint16_t value;
};
inline constexpr ClassOrdinal kButtonClass{0x80};
inline constexpr ClassOrdinal kStaticClass{0x82};

struct DialogItem {
  std::uint32_t helpId = 0;
  std::uint32_t extendedStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t cx = 0;
  std::int16_t cy = 0;
  std::uint32_t id = 0;
  std::variant<ClassOrdinal, std::u16string> windowClass = kStaticClass;
  std::u16string title;
};

struct DialogFont {
  std::uint16_t pointSize = 8;
  std::uint16_t weight = 0;
  bool italic = false;
  std::uint8_t charset = 1;  // DEFAULT_CHARSET
  std::u16string typeface = u"MS Shell Dlg";
};

struct DialogTemplate {
  // Either bit means the header carries a font (DS_SETFONT, DS_FIXEDSYS).
  static constexpr std::uint32_t kFontStyles = 0x48;

  std::u16string title;
  std::uint32_t style = 0;
  std::uint32_t extendedStyle = 0;
  std::uint32_t helpId = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t cx = 0;
  std::int16_t cy = 0;
  DialogFont font;
  std::vector<DialogItem> items;

  // The DLGTEMPLATEEX bytes: every item starts at a multiple of 4 from the
  // first byte, and the length is one too. AssertionFailure beyond 65535
  // items, which the count field cannot carry.
  Bytes serialize() const;
};

}  // namespace quor
