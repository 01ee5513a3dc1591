#include "win32/portable/dialog_template.h"

#include "formats/quor_buffer.h"
#include "runtime/assertions.h"

namespace quor {

namespace {

// The buffer writes big-endian; the template is little-endian, so every
// number goes in byte-swapped.
constexpr std::uint16_t swapped16(std::uint16_t v) {
  return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
constexpr std::uint32_t swapped32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void writeWord(QuorBuffer& out, std::uint16_t v) { out.writeShort(swapped16(v)); }
void writeDword(QuorBuffer& out, std::uint32_t v) {
  out.writeInt(static_cast<std::int32_t>(swapped32(v)));
}
void writeCoordinate(QuorBuffer& out, std::int16_t v) {
  writeWord(out, static_cast<std::uint16_t>(v));
}

// UTF-16 units, then the terminating NUL unit.
void writeText(QuorBuffer& out, const std::u16string& text) {
  for (char16_t unit : text) writeWord(out, static_cast<std::uint16_t>(unit));
  writeWord(out, 0);
}

void padToDword(QuorBuffer& out) {
  while (out.size() % 4 != 0) out.writeByte(0);
}

void writeHeader(QuorBuffer& out, const DialogTemplate& dialog) {
  writeWord(out, 1);       // version
  writeWord(out, 0xFFFF);  // signature of the extended form
  writeDword(out, dialog.helpId);
  writeDword(out, dialog.extendedStyle);
  writeDword(out, dialog.style);
  writeWord(out, static_cast<std::uint16_t>(dialog.items.size()));
  writeCoordinate(out, dialog.x);
  writeCoordinate(out, dialog.y);
  writeCoordinate(out, dialog.cx);
  writeCoordinate(out, dialog.cy);
  writeText(out, u"");  // no menu
  writeText(out, u"");  // the system's dialog class
  writeText(out, dialog.title);
  if ((dialog.style & DialogTemplate::kFontStyles) != 0) {
    writeWord(out, dialog.font.pointSize);
    writeWord(out, dialog.font.weight);
    out.writeByte(dialog.font.italic ? 1 : 0);
    out.writeByte(dialog.font.charset);
    writeText(out, dialog.font.typeface);
  }
}

void writeItem(QuorBuffer& out, const DialogItem& item) {
  padToDword(out);
  writeDword(out, item.helpId);
  writeDword(out, item.extendedStyle);
  writeDword(out, item.style);
  writeCoordinate(out, item.x);
  writeCoordinate(out, item.y);
  writeCoordinate(out, item.cx);
  writeCoordinate(out, item.cy);
  writeDword(out, item.id);
  if (const auto* ordinal = std::get_if<ClassOrdinal>(&item.windowClass)) {
    writeWord(out, 0xFFFF);
    writeWord(out, ordinal->value);
  } else {
    writeText(out, std::get<std::u16string>(item.windowClass));
  }
  writeText(out, item.title);
  writeWord(out, 0);  // no creation data
}

}  // namespace

Bytes DialogTemplate::serialize() const {
  if (items.size() > 0xFFFF) failAssertion(u"Too many dialog items");
  QuorBuffer out(128);
  writeHeader(out, *this);
  for (const DialogItem& item : items) writeItem(out, item);
  padToDword(out);
  return out.readAll();
}

}  // namespace quor
