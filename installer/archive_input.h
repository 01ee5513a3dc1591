// ArchiveInput: the unread part of a payload archive as its readers take
// it, either whole in a buffer or inflated from a packed stream as it is
// read. Streamed, the buffer holds a record's header and a little read
// ahead, and a record's content comes out in pieces of kContentPiece: what
// the input holds never depends on the size of a file or of the payload.
// The caller owns the buffer and the stream.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/bytes.h"
#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/install_files.h"

namespace quor {

// The largest piece of a streamed record's content: large enough that a
// write call costs little beside it, small beside the program itself.
inline constexpr std::int32_t kContentPiece = 256 * 1024;

class ArchiveInput {
 public:
  // The whole archive is in the buffer.
  explicit ArchiveInput(QuorBuffer& buffer) : buffer_(buffer) {}
  // The buffer's bytes, then the stream's next `rest` bytes.
  ArchiveInput(QuorBuffer& buffer, PackedStreamReader& stream, std::int64_t rest)
      : buffer_(buffer), stream_(&stream), streamRest_(rest) {}

  QuorBuffer& buffer() { return buffer_; }
  // Bytes not yet consumed: in the buffer and still in the stream.
  std::int64_t remaining() const { return buffer_.size() + streamRest_; }
  bool isEmpty() const { return remaining() == 0; }
  // Makes min(n, remaining()) bytes unread in the buffer, in one piece of
  // its storage unless the buffer already wrapped before any stream was read.
  // Reads ahead a little, so that small reads do not each call the stream.
  // For headers: a record's content goes through RecordContent.
  void require(std::int64_t n);

  // The next `size` bytes (at most remaining()) as a file's content: what
  // the buffer holds of them in place, the rest inflated into one array of
  // the input's. rewind() starts again from the first byte, inflating the
  // streamed part again; consume() moves the input past the content (the
  // buffer is not moved before, so an abandoned content leaves it at the
  // content's start).
  class RecordContent final : public FileContent {
   public:
    RecordContent(ArchiveInput& input, std::int64_t size);
    Piece next() override;
    void rewind();
    void consume();

   private:
    ArchiveInput& input_;
    std::int64_t size_;
    std::int64_t inBuffer_;
    std::int64_t handedOut_ = 0;
    std::int64_t streamRestAtStart_;
    std::optional<PackedStreamReader::Mark> streamStart_;
  };

 private:
  QuorBuffer& buffer_;
  PackedStreamReader* stream_ = nullptr;
  std::int64_t streamRest_ = 0;
  Bytes piece_;
};

}  // namespace quor
