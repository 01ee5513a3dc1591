// Calendar breakdown of millisecond instants and the small pattern language
// that renders them (log lines, log-file names, durations). Pure functions;
// the name tables are constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor {

// An instant broken down in the proleptic Gregorian calendar. The day count
// is 64-bit so that every representable instant breaks down correctly.
struct DateFields {
  std::int64_t dayCount = 0;      // whole days since 1970-01-01 (floor)
  std::int64_t milliseconds = 0;  // the instant itself
  std::int32_t offset = 0;        // milliseconds added before the breakdown
  std::int32_t year = 1970;       // year <= 0 renders as (1 - year) "BC"
  int millisecond = 0;            // 0..999
  int day = 1;                    // 1..31
  int hour = 0;                   // 0..23
  int minute = 0;                 // 0..59
  int month = 1;                  // 1..12
  int second = 0;                 // 0..59

  // "yyyy-MM-dd" plus as much of the time of day as is non-zero.
  std::u16string text() const;
};

// Never overflows: the offset is applied to day count and time of day
// separately.
DateFields breakDownTime(std::int64_t milliseconds, std::int32_t offset);

// Renders fields by pattern (runs of one repeated character; see dates.cpp
// for the letters). The instant form breaks down with offset 0 (UTC).
std::u16string formatDate(const DateFields& fields, std::u16string_view pattern);
std::u16string formatDate(std::int64_t instant, std::u16string_view pattern);
void appendFormattedDate(std::u16string& out, const DateFields& fields,
                         std::u16string_view pattern);

// The shortest fitting form: "0 s", "45 ms", "1m 2s", "1d 02:03", ...
std::u16string durationText(std::int64_t milliseconds);
void appendDurationText(std::u16string& out, std::int64_t milliseconds);

// Decimal text (optional leading '-') of more than four digits gets the
// separator before every group of three counted from the right.
std::u16string groupDigits(std::u16string_view decimalText, char16_t separator);

// Index 0 is "M00", 1..12 are "January".."December"; others give "".
std::u16string_view monthName(int month);
// Index 0..6 from the day count modulo 7: "Thursday" first.
std::u16string_view weekdayName(int index);
// Hour offsets of the registered zone names, and the first name registered
// for an offset (+1 is "CET", -5 is "EST").
std::optional<int> zoneOffsetHours(std::u16string_view name);
std::optional<std::u16string_view> zoneNameForOffset(int hours);

}  // namespace quor
