#include "win32/whole_file.h"

#include <algorithm>

#include "win32/file_streams.h"

namespace quor::win32 {

QuorBuffer readWholeFile(const std::u16string& path, std::int64_t limit, bool blocking) {
  FileReadStream stream(path);
  std::int64_t capacity = std::max<std::int64_t>(256, std::min(stream.available(), limit));
  QuorBuffer buffer(static_cast<std::int32_t>(capacity));
  buffer.readFrom(stream, limit, blocking);
  stream.close();
  return buffer;
}

}  // namespace quor::win32
