// Reading a whole file into a QuorBuffer, sized from what the file reports
// available so that takeAll usually hands the storage over without a copy.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "formats/quor_buffer.h"

namespace quor::win32 {

// Up to limit bytes; FileOpenError with the path when it cannot be opened,
// OsError when reading fails.
QuorBuffer readWholeFile(const std::u16string& path,
                         std::int64_t limit = std::numeric_limits<std::int32_t>::max(),
                         bool blocking = true);

// The whole file when it holds at most limit bytes: for files of other
// programs, which may be of any size. A larger one raises an IoError
// path + " is larger than " + limit + " bytes" without reading the rest.
QuorBuffer readFileWithin(const std::u16string& path, std::int64_t limit);

}  // namespace quor::win32
