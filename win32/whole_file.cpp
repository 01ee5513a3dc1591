#include "win32/whole_file.h"

#include <algorithm>

#include "runtime/failures.h"
#include "runtime/text.h"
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

QuorBuffer readFileWithin(const std::u16string& path, std::int64_t limit) {
  // One byte past the limit tells a larger file from one of exactly the limit.
  QuorBuffer buffer = readWholeFile(path, limit + 1);
  if (buffer.size() > limit) {
    throw IoError(path + u" is larger than " + decimal(limit) + u" bytes");
  }
  return buffer;
}

}  // namespace quor::win32
