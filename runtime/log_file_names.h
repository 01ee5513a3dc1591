// How log files are named: "log_" + type name + "_" + instance name, the
// optional date part, the optional rotation letters and ".txt", and the
// order in which cleanup deletes them (oldest first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

// The rotation index as spreadsheet columns in lower case from 0: "a".."z",
// "aa".."zz", "aaa", ...; a negative index gives "a".
std::u16string rotationLetters(std::int32_t index);

// Everything a file name is made of; the destination keeps one.
struct LogFileNaming {
  std::uint16_t type = 1;
  std::u16string instanceName;
  std::int64_t processStart = 0;   // formatted "_yyyyMMdd_HHmmss_" (UTC)
  std::int64_t creationTime = 0;   // the log instance's, in decimal
  std::u16string directoryPrefix;  // logpath + "\\", or empty
  bool noDate = false;
  std::int64_t rotationSize = 0;   // 0 or less: no rotation letters
  std::u16string exactName;        // when set, the only name: no prefix, date or letters

  // "log_" + type name + "_" + instance name: what cleanup looks for in the
  // log folder.
  std::u16string cleanupPrefix() const;
  // directoryPrefix + cleanup prefix + date part + rotation part + ".txt",
  // or the exact name.
  std::u16string fileName(std::int32_t rotationIndex) const;
};

// Cleanup order: names cut at "_", segments compared shorter first, then by
// UTF-16 code units; when one name runs out of segments, the one with fewer
// remaining characters first. Negative, 0 or positive.
int compareLogFileNames(std::u16string_view a, std::u16string_view b);

}  // namespace quor
