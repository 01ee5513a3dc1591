#include "formats/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/expect_raises.h"

namespace quor {
namespace {

using ::quor::testing::utf8;

struct InstantCase {
  std::int64_t instant;
  const char16_t* pattern;
  const char16_t* expected;
};

TEST(FormatDateTest, RendersPatternsOfInstants) {
  const InstantCase cases[] = {
      {0, u"yyyy-MM-dd HH:mm:ss.SSS", u"1970-01-01 00:00:00.000"},
      {-1, u"yyyy-MM-dd HH:mm:ss.SSS", u"1969-12-31 23:59:59.999"},
      {951'782'400'000, u"d M yyyy", u"29 2 2000"},
      {0, u"EEE d MMM", u"Thu 1 Jan"},
      {0, u"EEEE MMMM E", u"Thursday January T"},
      {3 * 86'400'000LL, u"EE", u"Su"},
      {-86'400'000, u"EEEE", u"Wednesday"},
      {1'234'567'890'123, u"yyyy-MM-dd HH:mm:ss z", u"2009-02-13 23:31:30 GMT"},
      {1'234'567'890'123, u"_yyyyMMdd_HHmmss_", u"_20090213_233130_"},
      {1'234'567'890'123, u"yy/y/yyyyy", u"09/2009/2009"},
      {1'234'567'890'123, u"H:m:s S SS SSS", u"23:31:30 123 123 123"},
      {5, u"S SS SSS SSSS", u"5 05 005 005"},
      {45, u"S SS SSS", u"45 45 045"},
      {1'234'567'890'123, u"u", u"1234567890"},
      {-1'500, u"u", u"-1"},
      {0, u"Z ZZ", u"Z +0000"},
      // Day counts beyond four digits are grouped.
      {9'999 * 86'400'000LL, u"D", u"9999"},
      {12'345 * 86'400'000LL, u"D", u"12'345"},
      {-10'000 * 86'400'000LL, u"D", u"-10'000"},
      // 0001-01-01 and the day before it.
      {-719'162 * 86'400'000LL, u"yyyy-MM-dd", u"1-01-01"},
      {-719'163 * 86'400'000LL, u"yyyy-MM-dd yy", u"1BC-12-31 01BC"},
      {951'868'800'000, u"yyyy-MM-dd", u"2000-03-01"},
      {4'107'542'400'000, u"yyyy-MM-dd", u"2100-03-01"},
      // Literals and apostrophes.
      {0, u"yyyy'T'HH 'o''clock", u"1970T00 o'clock"},
      {0, u"'yyyy'", u"yyyy"},
      {0, u"dd''MM", u"01'01"},
      {0, u"d'''", u"1''"},
      {0, u"HH'", u"00'"},
      {0, u"'", u"'"},
      {0, u"x-:/ #", u"x-:/ #"},
      {0, u"", u""},
  };
  for (const InstantCase& c : cases) {
    EXPECT_EQ(utf8(formatDate(c.instant, c.pattern)), utf8(c.expected))
        << c.instant << " " << utf8(c.pattern);
  }
}

TEST(FormatDateTest, ZoneRunsFollowTheOffset) {
  struct Case {
    std::int32_t offset;
    const char16_t* pattern;
    const char16_t* expected;
  };
  const Case cases[] = {
      {3'600'000, u"Z z zzz", u"+0100 GMT+01:00 CET"},
      {-5 * 3'600'000, u"Z zzz", u"-0500 EST"},
      {-4 * 3'600'000, u"zzz", u"AST"},
      {2 * 3'600'000, u"zzz", u"CEST"},
      {-10 * 3'600'000, u"zzz", u"HST"},
      {5 * 3'600'000 + 30 * 60'000, u"Z zzz", u"+0530 GMT+05:30"},
      {3 * 3'600'000, u"zzz", u"GMT+03:00"},
      {0, u"z zzz", u"GMT GMT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(formatDate(breakDownTime(0, c.offset), c.pattern)), utf8(c.expected))
        << c.offset;
  }
}

TEST(BreakDownTimeTest, AppliesTheOffsetBeforeBreakingDown) {
  const DateFields fields = breakDownTime(0, -3'600'000);
  EXPECT_EQ(fields.year, 1969);
  EXPECT_EQ(fields.month, 12);
  EXPECT_EQ(fields.day, 31);
  EXPECT_EQ(fields.hour, 23);
  EXPECT_EQ(fields.dayCount, -1);
  EXPECT_EQ(fields.milliseconds, 0);
  EXPECT_EQ(fields.offset, -3'600'000);
}

TEST(BreakDownTimeTest, ExtremeInstantsStayInRange) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kOffsetMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kOffsetMin = std::numeric_limits<std::int32_t>::min();
  // The sum of instant and offset does not fit 64 bits here.
  const DateFields late = breakDownTime(kMax, kOffsetMax);
  EXPECT_EQ(late.dayCount, kMax / 86'400'000 + kOffsetMax / 86'400'000 + 1);
  EXPECT_EQ(utf8(formatDate(breakDownTime(kMax, 0), u"yyyy-MM-dd HH:mm:ss.SSS")),
            "292278994-08-17 07:12:55.807");
  EXPECT_EQ(utf8(formatDate(breakDownTime(kMin, 0), u"yyyy-MM-dd HH:mm:ss.SSS")),
            "292275056BC-05-16 16:47:04.192");
  const DateFields early = breakDownTime(kMin, kOffsetMin);
  EXPECT_GE(early.hour, 0);
  EXPECT_LT(early.hour, 24);
}

TEST(DateFieldsTest, TextShowsOnlyTheNonZeroTimeOfDay) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {951'782'400'000, "2000-02-29"},
      {951'782'400'000 + 3'600'000, "2000-02-29T01:00"},
      {951'782'400'000 + 60'000, "2000-02-29T00:01"},
      {951'782'400'000 + 7'000, "2000-02-29T00:00:07"},
      {951'782'400'000 + 7, "2000-02-29T00:00:00.007"},
  };
  for (const auto& [instant, expected] : cases) {
    EXPECT_EQ(utf8(breakDownTime(instant, 0).text()), expected);
  }
}

TEST(DurationTextTest, PicksTheShortestFittingForm) {
  constexpr std::int64_t s = 1'000, m = 60 * s, h = 60 * m, d = 24 * h;
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 s"},
      {999, "999 ms"},
      {45, "45 ms"},
      {5 * s, "5 s"},
      {1'500, "1500 ms"},
      {1'005, "1005 ms"},
      {12'345, "12.345 s"},
      {10'005, "10.005 s"},
      {7 * m, "7 m"},
      {m + 2 * s, "1m 2s"},
      {m + 2'345, "1m 2.345s"},
      {-61'000, "-1m 1s"},
      {5 * h, "5 h"},
      {h + 2 * m, "1:02"},
      {h + 2 * m + 3 * s, "1:02:03"},
      {h + 2 * m + 3 * s + 4, "1:02:03.004"},
      {h + 7, "1:00:00.007"},
      {86'400'000, "1 d"},
      {3 * d, "3 d"},
      {d + 2 * h, "1d 2h"},
      {d + 2 * h + 3 * m, "1d 02:03"},
      {d + 2 * h + 3 * m + 4 * s, "1d 02:03:04"},
      {d + 2 * h + 3 * m + 4 * s + 5, "1d 02:03:04.005"},
      {d + 5, "1d 00:00:00.005"},
      {12'345 * d + h + m, "12'345d 01:01"},
      {-d, "-1 d"},
      {std::numeric_limits<std::int64_t>::min(), "-106'751'991'167d 07:12:55.808"},
      {std::numeric_limits<std::int64_t>::max(), "106'751'991'167d 07:12:55.807"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(utf8(durationText(value)), expected) << value;
  }
}

TEST(DurationTextTest, AppendFormKeepsWhatIsThere) {
  std::u16string out = u"took ";
  appendDurationText(out, 1'500);
  EXPECT_EQ(utf8(out), "took 1500 ms");
}

TEST(DateTablesTest, NamesAndZones) {
  EXPECT_EQ(utf8(std::u16string(monthName(0))), "M00");
  EXPECT_EQ(utf8(std::u16string(monthName(12))), "December");
  EXPECT_TRUE(monthName(13).empty());
  EXPECT_EQ(utf8(std::u16string(weekdayName(6))), "Wednesday");
  EXPECT_EQ(zoneOffsetHours(u"PDT"), -7);
  EXPECT_EQ(zoneOffsetHours(u"GMT"), 0);
  EXPECT_EQ(zoneOffsetHours(u"XYZ"), std::nullopt);
  // An offset maps to the first name registered with it.
  const std::pair<int, const char*> firstNames[] = {
      {0, "UTC"}, {1, "CET"}, {-4, "AST"}, {-5, "EST"}, {-6, "CST"}, {-7, "MST"}, {-3, "ADT"}};
  for (const auto& [hours, name] : firstNames) {
    EXPECT_EQ(utf8(std::u16string(zoneNameForOffset(hours).value())), name) << hours;
  }
  EXPECT_EQ(zoneNameForOffset(3), std::nullopt);
}

TEST(GroupDigitsTest, GroupsOnlyBeyondFourDigits) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"1234", "1234"}, {u"12345", "12'345"}, {u"123456", "123'456"},
      {u"1234567", "1'234'567"}, {u"-1234", "-1234"}, {u"-12345", "-12'345"},
      {u"", ""}, {u"-", "-"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(utf8(groupDigits(text, u'\'')), expected);
  }
}

}  // namespace
}  // namespace quor
