/*
 * Compares lookups of general category, decimal digit value and simple case mapping with fixed
 * rows of code points. The rows reach past 0x10FFFF, where the expected answers are Cn, -1 and the
 * value itself.
 */
#include "formats/unicode_tables.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

using GC = GeneralCategory;

TEST(UnicodeTables, CategoriesAcrossPlanesAndRanges) {
  struct Case {
    char32_t c;
    GC category;
  } cases[] = {
      {0x0000, GC::Cc},   {0x0041, GC::Lu},    {0x0061, GC::Ll},   {0x01C5, GC::Lt},
      {0x02B0, GC::Lm},   {0x05D0, GC::Lo},    {0x0301, GC::Mn},   {0x0903, GC::Mc},
      {0x20DD, GC::Me},   {0x0660, GC::Nd},    {0x2160, GC::Nl},   {0x00B2, GC::No},
      {0x005F, GC::Pc},   {0x002D, GC::Pd},    {0x0028, GC::Ps},   {0x0029, GC::Pe},
      {0x00AB, GC::Pi},   {0x00BB, GC::Pf},    {0x0021, GC::Po},   {0x002B, GC::Sm},
      {0x0024, GC::Sc},   {0x005E, GC::Sk},    {0x00A9, GC::So},   {0x0020, GC::Zs},
      {0x00A0, GC::Zs},   {0x3000, GC::Zs},    {0x2028, GC::Zl},   {0x2029, GC::Zp},
      {0x00AD, GC::Cf},   {0xD800, GC::Cs},    {0xDFFF, GC::Cs},   {0xE000, GC::Co},
      // Inside ranges that UnicodeData.txt gives only as First/Last lines.
      {0x4E00, GC::Lo},   {0x9FFF, GC::Lo},    {0xAC00, GC::Lo},   {0xD7A3, GC::Lo},
      {0x20000, GC::Lo},  {0x10FFFD, GC::Co},
      // Unassigned and outside the code space.
      {0x0378, GC::Cn},   {0xD7A4, GC::Cn},    {0x10FFFF, GC::Cn}, {0x110000, GC::Cn},
      {0xFFFFFFFF, GC::Cn}, {0x1F600, GC::So}, {0x10400, GC::Lu},
  };
  for (const Case& c : cases) {
    // Compared as ints, so that a failure prints numbers, with the code point in hex.
    EXPECT_EQ(static_cast<int>(generalCategory(c.c)), static_cast<int>(c.category))
        << std::hex << unsigned(c.c);
  }
}

TEST(UnicodeTables, DecimalDigitsOnlyFromTheDecimalField) {
  struct Case {
    char32_t c;
    int value;
  } cases[] = {
      {U'0', 0}, {U'9', 9}, {0x0669, 9}, {0xFF13, 3}, {0x1D7CE, 0}, {0x1D7FF, 9},
      {U'a', -1}, {0x00B2, -1} /* superscript: a digit, not decimal */, {0x2160, -1},
      {0x110000, -1},
  };
  // -1 means no decimal digit. 0x1D7CE to 0x1D7FF holds five runs of ten digits, so the last one
  // has offset 49 and value 49 % 10 = 9.
  for (const Case& c : cases) EXPECT_EQ(decimalDigitValue(c.c), c.value) << std::hex << unsigned(c.c);
}

TEST(UnicodeTables, SimpleCaseMappings) {
  struct Case {
    // The two mappings do not undo each other: 0x1E9E goes down to 0x00DF, which stays as it is
    // going up. 0x01C5 is a title-case letter, so both directions change it. A code point with no
    // mapping comes back unchanged.
    char32_t c, lower, upper;
  } cases[] = {
      {U'A', U'a', U'A'},        {U'z', U'z', U'Z'},       {U'1', U'1', U'1'},
      {0x00DF, 0x00DF, 0x00DF},  // sharp s has no simple upper-case form
      {0x1E9E, 0x00DF, 0x1E9E},  {0x0130, 0x0069, 0x0130}, {0x0131, 0x0131, 0x0049},
      {0x01C5, 0x01C6, 0x01C4},  {0x00B5, 0x00B5, 0x039C}, {0x0345, 0x0345, 0x0399},
      {0x0416, 0x0436, 0x0416},  {0x0436, 0x0436, 0x0416}, {0x0141, 0x0142, 0x0141},
      {0x2160, 0x2170, 0x2160},  {0x10400, 0x10428, 0x10400},
      {0x1E921, 0x1E943, 0x1E921}, {0x4E00, 0x4E00, 0x4E00},   {0x110000, 0x110000, 0x110000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsigned(toLowerCase(c.c)), unsigned(c.lower)) << std::hex << unsigned(c.c);
    EXPECT_EQ(unsigned(toUpperCase(c.c)), unsigned(c.upper)) << std::hex << unsigned(c.c);
  }
}

}  // namespace
}  // namespace quor
