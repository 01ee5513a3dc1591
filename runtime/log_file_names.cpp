#include "runtime/log_file_names.h"

#include "formats/dates.h"
#include "runtime/no_server_log_instance.h"
#include "runtime/text.h"

namespace quor {

std::u16string rotationLetters(std::int32_t index) {
  std::int64_t rest = index < 0 ? 0 : index;
  std::u16string letters;
  for (;;) {
    letters.insert(letters.begin(), static_cast<char16_t>(u'a' + rest % 26));
    rest = rest / 26 - 1;
    if (rest < 0) return letters;
  }
}

std::u16string LogFileNaming::cleanupPrefix() const {
  return u"log_" + logInstanceTypeName(type) + u"_" + instanceName;
}

std::u16string LogFileNaming::fileName(std::int32_t rotationIndex) const {
  if (!exactName.empty()) return exactName;
  std::u16string name = directoryPrefix + cleanupPrefix();
  if (!noDate) {
    name += formatDate(processStart, u"_yyyyMMdd_HHmmss_");
    name += decimal(creationTime);
  }
  if (rotationSize > 0) name += u"_" + rotationLetters(rotationIndex);
  return name + u".txt";
}

namespace {

std::size_t segmentEnd(std::u16string_view text, std::size_t from) {
  std::size_t end = text.find(u'_', from);
  return end == std::u16string_view::npos ? text.size() : end;
}

int sign(std::int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

}  // namespace

int compareLogFileNames(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t endA = segmentEnd(a, i), endB = segmentEnd(b, j);
    std::size_t lengthA = endA - i, lengthB = endB - j;
    if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
    int order = a.substr(i, lengthA).compare(b.substr(j, lengthB));
    if (order != 0) return sign(order);
    i = endA + 1;
    j = endB + 1;
  }
  std::int64_t restA = i < a.size() ? static_cast<std::int64_t>(a.size() - i) : 0;
  std::int64_t restB = j < b.size() ? static_cast<std::int64_t>(b.size() - j) : 0;
  return sign(restA - restB);
}

}  // namespace quor
