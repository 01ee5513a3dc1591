#include "win32/portable/registry_value.h"

#include <gtest/gtest.h>

#include "support/expect_raises.h"

namespace quor {
namespace {

using ::quor::testing::utf8;

TEST(RegistryValue, TextIsLittleEndianUnitsAndOneNul) {
  RegistryValue value(std::u16string_view(u"A\u00e9\u4e2d"));
  EXPECT_EQ(value.type(), kRegSz);
  EXPECT_EQ(value.data(), (Bytes{0x41, 0, 0xe9, 0, 0x2d, 0x4e, 0, 0}));
  EXPECT_EQ(RegistryValue(std::u16string_view(u"")).data(), (Bytes{0, 0}));
}

TEST(RegistryValue, NumberIsFourBytesLeastSignificantFirst) {
  EXPECT_EQ(RegistryValue(std::int32_t{1}), RegistryValue(kRegDword, Bytes{1, 0, 0, 0}));
  EXPECT_EQ(RegistryValue(std::int32_t{-2}).data(), (Bytes{0xfe, 0xff, 0xff, 0xff}));
  EXPECT_EQ(RegistryValue(std::int32_t{0x12345678}).data(), (Bytes{0x78, 0x56, 0x34, 0x12}));
}

TEST(RegistryValue, StoredTextDropsExactlyOneTrailingNul) {
  struct Case {
    Bytes data;
    std::u16string text;
  };
  const Case cases[] = {
      {{0x61, 0, 0x62, 0, 0, 0}, u"ab"},
      {{0x61, 0, 0x62, 0}, u"ab"},                                // stored without NUL
      {{0x61, 0, 0, 0, 0, 0}, std::u16string(u"a\0", 2)},         // two NULs keep one
      {{0x61, 0, 0x62}, u"a"},                                    // odd last byte ignored
      {{0x61, 0, 0, 0, 0x62, 0}, std::u16string(u"a\0b", 3)},     // inner NUL stays
      {{}, u""},
      {{0, 0}, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(storedText(RegistryValue(kRegSz, c.data))), utf8(c.text));
    EXPECT_EQ(storedText(RegistryValue(kRegSz, c.data)).size(), c.text.size());
  }
  std::u16string text = u"x\u00ff\u0100y";
  EXPECT_EQ(storedText(RegistryValue(std::u16string_view(text))), text);
}

}  // namespace
}  // namespace quor
