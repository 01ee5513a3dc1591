#include "installer/archive_input.h"

#include <algorithm>
#include <limits>

#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

// Read-ahead for record headers and small files.
constexpr std::int64_t kReadAhead = 64 * 1024;

[[noreturn]] void raiseEndedEarly() { throw EndOfDataError(u"Archive stream ended early"); }

}  // namespace

void ArchiveInput::require(std::int64_t n) {
  n = std::min(n, remaining());
  if (buffer_.size() >= n || stream_ == nullptr) return;
  // New storage with the unread bytes at its start and room for the rest:
  // what is asked for must lie in one piece.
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
    if (got <= 0) raiseEndedEarly();
    filled += got;
    streamRest_ -= got;
  }
  buffer_ = QuorBuffer(std::move(storage), 0, static_cast<std::int32_t>(filled), consumed);
}

ArchiveInput::RecordContent::RecordContent(ArchiveInput& input, std::int64_t size)
    : input_(input),
      size_(std::min(size, input.remaining())),
      inBuffer_(std::min<std::int64_t>(size_, input.buffer_.size())),
      streamRestAtStart_(input.streamRest_) {
  if (size_ > inBuffer_) streamStart_.emplace(input_.stream_->mark());
}

FileContent::Piece ArchiveInput::RecordContent::next() {
  if (handedOut_ < inBuffer_) {
    const Piece piece{&input_.buffer_.storage(), input_.buffer_.readIndex() + handedOut_,
                      inBuffer_ - handedOut_};
    handedOut_ = inBuffer_;
    return piece;
  }
  const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(kContentPiece, size_ - handedOut_));
  if (length == 0) return {};
  input_.piece_.resize(kContentPiece);
  for (std::int32_t filled = 0; filled < length;) {
    const std::int32_t got = input_.stream_->read(input_.piece_.data() + filled, length - filled);
    if (got <= 0) raiseEndedEarly();
    filled += got;
  }
  input_.streamRest_ -= length;
  handedOut_ += length;
  return {&input_.piece_, 0, length};
}

void ArchiveInput::RecordContent::rewind() {
  if (handedOut_ > inBuffer_) {
    input_.stream_->rewind(*streamStart_);
    input_.streamRest_ = streamRestAtStart_;
  }
  handedOut_ = 0;
}

void ArchiveInput::RecordContent::consume() {
  while (handedOut_ < size_) next();
  input_.buffer_.skip(static_cast<std::int32_t>(inBuffer_));
}

}  // namespace quor
