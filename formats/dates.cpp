/*
 * Turns millisecond counts into calendar fields and renders those fields, or plain durations, as
 * UTF-16 text. breakDownTime splits an instant into day count and time of day, derives the civil
 * date and fills a DateFields; appendFormattedDate then walks a pattern and hands runs of equal
 * characters to appendRun, which picks the field and its width. Durations share that rendering
 * path, with fields from durationFields and a pattern that durationPattern chooses by which fields
 * are non-zero. The only shared data are constant tables, so calls may come in any order.
 */
#include "formats/dates.h"

#include <array>

#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;
constexpr std::int64_t kMillisPerHour = 3'600'000;
constexpr std::int64_t kMillisPerMinute = 60'000;

// The filler at index 0 lets a month number from 1 to 12 serve as the index directly.
constexpr std::array<std::u16string_view, 13> kMonths = {
    u"M00",  u"January", u"February",  u"March",   u"April",    u"May",     u"June",
    u"July", u"August",  u"September", u"October", u"November", u"December"};

// 1970-01-01 was a Thursday.
constexpr std::array<std::u16string_view, 7> kWeekdays = {
    u"Thursday", u"Friday", u"Saturday", u"Sunday", u"Monday", u"Tuesday", u"Wednesday"};

struct Zone {
  std::u16string_view name;
  // Whole hours relative to UTC, so an offset such as +05:30 can have no entry.
  int hours;
};
// Registration order matters: an offset maps to its first name.
constexpr std::array<Zone, 15> kZones = {{
    {u"UTC", 0},  {u"GMT", 0},  {u"CET", 1},  {u"CEST", 2}, {u"AST", -4},
    {u"ADT", -3}, {u"EST", -5}, {u"EDT", -4}, {u"CST", -6}, {u"CDT", -5},
    {u"MST", -7}, {u"MDT", -6}, {u"PST", -8}, {u"PDT", -7}, {u"HST", -10},
}};

// Rounds toward negative infinity, where C++ division truncates toward zero. One millisecond
// before the epoch must fall on day -1: -1 / 86,400,000 gives 0 with remainder -1, the signs
// differ, and the result is -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Companion of floorDiv: for a positive b the result lies in 0..b-1. floorMod(-1, 7) is 6, which
// makes 1969-12-31 a Wednesday.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Proleptic Gregorian date of a day count, by 400-year eras of 146,097 days.
CivilDate civilFromDays(std::int64_t days) {
  // Counting years from March puts the leap day at the very end of a year, so month starts don't
  // depend on leap years. Day 0 gives z = 719,468, era 4 and dayOfEra 135,080.
  const std::int64_t z = days + 719'468;  // days since 0000-03-01
  const std::int64_t era = floorDiv(z, 146'097);
  const std::int64_t dayOfEra = z - era * 146'097;
  // Leap days are taken out before dividing by 365. The last term is 1 only on the final day of an
  // era; without it day 146,096 would give year 400 instead of 399. Day 135,080 gives (135,080 -
  // 92 + 3) / 365 = 369.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1'460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // March to July span 153 days, and so do August to December, so a linear formula finds the
  // month. Day of year 306 gives 1,532 / 153 = 10, which is January, and then day 306 - 306 + 1 =
  // 1.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February still belong to the March-based year before, hence the extra one: 369 + 4
  // * 400 + 1 = 1970.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Writes the digits from the back of the array, which has room for the 20 digits of the largest
// 64-bit value. The width is a minimum, so longer values are not cut, and the do-while gives zero
// its one digit.
void appendPadded(std::u16string& out, std::uint64_t value, int width) {
  char16_t digits[24];
  int at = 24;
  do {
    digits[--at] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int written = 24 - at; written < width; ++written) out += u'0';
  out.append(digits + at, digits + 24);
}

// Runs longer than two still pad to two digits. A negative value is clamped to 0, because the
// unsigned cast would turn it into a huge number.
void appendField(std::u16string& out, int value, std::size_t runLength) {
  appendPadded(out, static_cast<std::uint64_t>(value < 0 ? 0 : value), runLength >= 2 ? 2 : 1);
}

// The BC count has no year 0: year 0 renders as 1BC and -43 as 44BC. Only a run of exactly two
// shortens the year, 1999 to 99; other lengths print all digits without padding.
void appendYear(std::u16string& out, std::int64_t year, std::size_t runLength) {
  const bool beforeChrist = year <= 0;
  const std::int64_t eraYear = beforeChrist ? 1 - year : year;
  if (runLength == 2) {
    appendPadded(out, static_cast<std::uint64_t>(eraYear % 100), 2);
  } else {
    appendPadded(out, static_cast<std::uint64_t>(eraYear), 1);
  }
  if (beforeChrist) out += u"BC";
}

// March renders as 3, 03, Mar and March for runs of one, two, three and more.
void appendMonth(std::u16string& out, int month, std::size_t runLength) {
  if (runLength <= 2) {
    appendField(out, month, runLength);
  } else {
    const std::u16string_view name = monthName(month);
    out += runLength == 3 ? name.substr(0, 3) : name;
  }
}

// The value is a count of milliseconds, so a short run pads less but cuts no digits: 7 becomes 7,
// 07 or 007 for runs of one, two or three.
void appendMillisecond(std::u16string& out, int millisecond, std::size_t runLength) {
  if (millisecond < 100 && runLength > 2) out += u'0';
  if (millisecond < 10 && runLength > 1) out += u'0';
  appendPadded(out, static_cast<std::uint64_t>(millisecond < 0 ? 0 : millisecond), 1);
}

void appendWeekday(std::u16string& out, std::int64_t dayCount, std::size_t runLength) {
  const std::u16string_view name = weekdayName(static_cast<int>(floorMod(dayCount, 7)));
  out += runLength >= 4 ? name : name.substr(0, runLength);
}

// Sign, two-digit hours and two-digit minutes of an offset, with an optional
// separator between them.
void appendOffset(std::u16string& out, std::int32_t offset, std::u16string_view separator) {
  // Widened before the sign change, since the most negative 32-bit value has no positive
  // counterpart in 32 bits.
  const std::int64_t magnitude = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
  out += offset < 0 ? u'-' : u'+';
  appendPadded(out, static_cast<std::uint64_t>(magnitude / kMillisPerHour), 2);
  out += separator;
  appendPadded(out, static_cast<std::uint64_t>(magnitude / kMillisPerMinute % 60), 2);
}

// Only a run of three asks for a registered name, and only whole hours can have one: -18,000,000
// gives EST. Everything else falls back to the numeric form, so 19,800,000 gives GMT+05:30. Offset
// 0 is handled first and gives GMT although UTC is the first entry for 0.
void appendZoneName(std::u16string& out, std::int32_t offset, std::size_t runLength) {
  if (offset == 0) {
    out += u"GMT";
    return;
  }
  if (runLength == 3 && offset % kMillisPerHour == 0) {
    if (auto name = zoneNameForOffset(static_cast<int>(offset / kMillisPerHour))) {
      out += *name;
      return;
    }
  }
  out += u"GMT";
  appendOffset(out, offset, u":");
}

// Quoted literal text, or the apostrophe itself when it has no partner;
// returns the index after what was consumed.
std::size_t appendQuoted(std::u16string& out, std::u16string_view pattern, std::size_t open) {
  const std::size_t close = pattern.find(u'\'', open + 1);
  if (close == std::u16string_view::npos) {
    out += u'\'';
    return open + 1;
  }
  out += pattern.substr(open + 1, close - open - 1);
  return close + 1;
}

// Letters without a case here are copied as they stand, which is how '-', ':' and blanks in a
// pattern reach the output.
void appendRun(std::u16string& out, const DateFields& f, char16_t letter, std::size_t n) {
  switch (letter) {
    case u'y': appendYear(out, f.year, n); break;
    case u'M': appendMonth(out, f.month, n); break;
    case u'd': appendField(out, f.day, n); break;
    case u'H': appendField(out, f.hour, n); break;
    case u'm': appendField(out, f.minute, n); break;
    case u's': appendField(out, f.second, n); break;
    case u'S': appendMillisecond(out, f.millisecond, n); break;
    case u'E': appendWeekday(out, f.dayCount, n); break;
    case u'D': out += groupDigits(decimal(f.dayCount), u'\''); break;
    case u'u': out += decimal(f.milliseconds / 1000); break;
    // A single Z shortens offset 0 to the letter itself; a longer run keeps the digits, +0000.
    case u'Z':
      if (n >= 2 || f.offset != 0) {
        appendOffset(out, f.offset, u"");
      } else {
        out += u'Z';
      }
      break;
    case u'z': appendZoneName(out, f.offset, n); break;
    default: out.append(n, letter); break;
  }
}

// Fields of a non-negative duration: the day count is the whole days.
DateFields durationFields(std::uint64_t magnitude) {
  // The date members and the instant keep their defaults, so a duration pattern has to confine
  // itself to D, H, m, s and S.
  DateFields f;
  f.dayCount = static_cast<std::int64_t>(magnitude / kMillisPerDay);
  const auto timeOfDay = static_cast<std::int64_t>(magnitude % kMillisPerDay);
  f.hour = static_cast<int>(timeOfDay / kMillisPerHour);
  f.minute = static_cast<int>(timeOfDay / kMillisPerMinute % 60);
  f.second = static_cast<int>(timeOfDay / 1000 % 60);
  f.millisecond = static_cast<int>(timeOfDay % 1000);
  return f;
}

// Picks the shortest pattern that loses nothing; the tests run from the finest unit up, so the
// first hit decides where the text ends.
std::u16string_view durationPattern(const DateFields& f) {
  const bool ms = f.millisecond != 0, s = f.second != 0, m = f.minute != 0, h = f.hour != 0;
  if (f.dayCount != 0) {
    if (ms) return u"D'd' HH:mm:ss.SSS";
    if (s) return u"D'd' HH:mm:ss";
    if (m) return u"D'd' HH:mm";
    if (h) return u"D'd' H'h'";
    return u"D 'd'";
  }
  if (h) {
    if (ms) return u"H:mm:ss.SSS";
    if (s) return u"H:mm:ss";
    if (m) return u"H:mm";
    return u"H 'h'";
  }
  if (m) {
    if (ms) return u"m'm' s.SSS's'";
    if (s) return u"m'm' s's'";
    return u"m 'm'";
  }
  if (ms) {
    if (f.second >= 10) return u"s.SSS 's'";
    // Seconds followed by three-digit milliseconds read as one number: 1,045 ms has second 1 and
    // millisecond 45, giving "1045 ms".
    if (s) return u"sSSS 'ms'";
    return u"S 'ms'";
  }
  return u"s 's'";
}

}  // namespace

DateFields breakDownTime(std::int64_t milliseconds, std::int32_t offset) {
  // Days and time of day of instant and offset separately: their sum may not
  // fit 64 bits.
  std::int64_t dayCount = floorDiv(milliseconds, kMillisPerDay) + floorDiv(offset, kMillisPerDay);
  // Both terms are below one day, so a single carry is enough. Instant 0 with offset -18,000,000
  // gives day 0 - 1 = -1 and time of day 68,400,000, that is 1969-12-31 at 19:00.
  std::int64_t timeOfDay = floorMod(milliseconds, kMillisPerDay) + floorMod(offset, kMillisPerDay);
  if (timeOfDay >= kMillisPerDay) {
    timeOfDay -= kMillisPerDay;
    ++dayCount;
  }
  const CivilDate date = civilFromDays(dayCount);
  DateFields f;
  f.dayCount = dayCount;
  f.milliseconds = milliseconds;
  f.offset = offset;
  f.year = static_cast<std::int32_t>(date.year);  // within +-300 million
  f.month = date.month;
  f.day = date.day;
  f.hour = static_cast<int>(timeOfDay / kMillisPerHour);
  f.minute = static_cast<int>(timeOfDay / kMillisPerMinute % 60);
  f.second = static_cast<int>(timeOfDay / 1000 % 60);
  f.millisecond = static_cast<int>(timeOfDay % 1000);
  return f;
}

void appendFormattedDate(std::u16string& out, const DateFields& fields,
                         std::u16string_view pattern) {
  std::size_t at = 0;
  while (at < pattern.size()) {
    const char16_t letter = pattern[at];
    std::size_t end = at + 1;
    while (end < pattern.size() && pattern[end] == letter) ++end;
    const std::size_t n = end - at;
    // A lone apostrophe opens quoted text, whose end appendQuoted finds, so the run end computed
    // above is not used.
    if (letter == u'\'' && n == 1) {
      at = appendQuoted(out, pattern, at);
      continue;
    }
    if (letter == u'\'') {
      // Adjacent apostrophes stand for one fewer of themselves, so '' renders a single one.
      out.append(n - 1, u'\'');
    } else {
      appendRun(out, fields, letter, n);
    }
    at = end;
  }
}

std::u16string formatDate(const DateFields& fields, std::u16string_view pattern) {
  std::u16string out;
  appendFormattedDate(out, fields, pattern);
  return out;
}

std::u16string formatDate(std::int64_t instant, std::u16string_view pattern) {
  return formatDate(breakDownTime(instant, 0), pattern);
}

std::u16string DateFields::text() const {
  if (millisecond != 0) return formatDate(*this, u"yyyy-MM-dd'T'HH:mm:ss.SSS");
  if (second != 0) return formatDate(*this, u"yyyy-MM-dd'T'HH:mm:ss");
  if (minute != 0 || hour != 0) return formatDate(*this, u"yyyy-MM-dd'T'HH:mm");
  return formatDate(*this, u"yyyy-MM-dd");
}

void appendDurationText(std::u16string& out, std::int64_t milliseconds) {
  if (milliseconds == 0) {
    out += u"0 s";
    return;
  }
  // Unsigned magnitude: the most negative value has no positive twin.
  std::uint64_t magnitude = static_cast<std::uint64_t>(milliseconds);
  if (milliseconds < 0) {
    out += u'-';
    magnitude = 0 - magnitude;
  }
  const DateFields fields = durationFields(magnitude);
  appendFormattedDate(out, fields, durationPattern(fields));
}

std::u16string durationText(std::int64_t milliseconds) {
  std::u16string out;
  appendDurationText(out, milliseconds);
  return out;
}

std::u16string groupDigits(std::u16string_view decimalText, char16_t separator) {
  return groupThousands(decimalText, separator);
}

std::u16string_view monthName(int month) {
  return month >= 0 && month < static_cast<int>(kMonths.size()) ? kMonths[month]
                                                                   : std::u16string_view();
}

std::u16string_view weekdayName(int index) {
  return index >= 0 && index < 7 ? kWeekdays[index] : std::u16string_view();
}

std::optional<int> zoneOffsetHours(std::u16string_view name) {
  for (const Zone& zone : kZones) {
    if (zone.name == name) return zone.hours;
  }
  return std::nullopt;
}

std::optional<std::u16string_view> zoneNameForOffset(int hours) {
  for (const Zone& zone : kZones) {
    if (zone.hours == hours) return zone.name;
  }
  return std::nullopt;
}

}  // namespace quor
