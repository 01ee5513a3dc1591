#include "installer/archive_input.h"

#include <algorithm>
#include <limits>

#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

// Read-ahead for record headers and small files.
constexpr std::int64_t kReadAhead = 64 * 1024;

}  // namespace

void ArchiveInput::require(std::int64_t n) {
  n = std::min(n, remaining());
  if (buffer_.size() >= n || stream_ == nullptr) return;
  // New storage with the unread bytes at its start and room for the rest:
  // the record's content must lie in one piece for the file write.
  const std::int64_t capacity = std::min(std::max(n, kReadAhead), remaining());
  if (capacity > std::numeric_limits<std::int32_t>::max()) {
    throw MemoryExhaustedError(u"Had " + decimal(buffer_.size()) + u" bytes. Wanted additional " +
                               decimal(capacity - buffer_.size()) + u" bytes");
  }
  Bytes storage(static_cast<std::size_t>(capacity));
  const std::int32_t kept = buffer_.size();
  const std::int64_t consumed = buffer_.consumed();
  buffer_.readBytes(storage.data(), kept);
  std::int64_t filled = kept;
  while (filled < capacity) {
    const std::int32_t got = stream_->read(
        storage.data() + filled, static_cast<std::int32_t>(capacity - filled));
    if (got <= 0) throw EndOfDataError(u"Archive stream ended early");
    filled += got;
    streamRest_ -= got;
  }
  buffer_ = QuorBuffer(std::move(storage), 0, static_cast<std::int32_t>(filled), consumed);
}

}  // namespace quor
