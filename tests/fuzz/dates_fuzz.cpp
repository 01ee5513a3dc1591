// breakDownTime, formatDate and durationText over arbitrary instants, offsets
// and patterns: 8 bytes of instant, 4 of offset, then the pattern as UTF-16LE
// units. Nothing may overflow, and the fields stay in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/dates.h"

namespace {

template <typename T>
T take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto instant = take<std::int64_t>(data, size);
  const auto offset = take<std::int32_t>(data, size);
  std::u16string pattern;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    pattern += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  const quor::DateFields fields = quor::breakDownTime(instant, offset);
  if (!inRange(fields.month, 1, 12) || !inRange(fields.day, 1, 31) ||
      !inRange(fields.hour, 0, 23) || !inRange(fields.minute, 0, 59) ||
      !inRange(fields.second, 0, 59) || !inRange(fields.millisecond, 0, 999)) {
    __builtin_trap();
  }
  quor::formatDate(fields, pattern);
  quor::formatDate(instant, u"yyyy-MM-dd HH:mm:ss.SSS z Z EEEE D u");
  fields.text();
  if (quor::durationText(instant).empty()) __builtin_trap();
  return 0;
}
