// A packed stream: the form in which the installer carries its payload
// archive and its setup table. A header of its own, then raw deflate data
// that end exactly where the bytes end; every number is big-endian:
//
//   offset  size  field
//   0       4     magic "QVPK"
//   4       1     method: 8, deflate
//   5       8     size of the unpacked bytes
//   13      4     CRC-32 of the unpacked bytes
//   17      4     CRC-32 of the deflate data
//   21      ...   the deflate data
//
// The second checksum finds a damaged download before anything is inflated
// (a few hundred microseconds instead of an inflate of the whole payload);
// the first one covers what the deflate data give. A stream whose header,
// checksums, deflate data or size do not match is damaged: a FormatError
// (EndOfDataError when it is cut short) whose message starts with "Damaged "
// and the stream's name ("archive", "setup table").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/byte_stream.h"
#include "formats/bytes.h"

namespace quor {

class DeflateDecoder;
struct DeflateDamage;

inline constexpr std::size_t kPackedHeaderSize = 21;
inline constexpr std::uint8_t kPackedMagic[4] = {'Q', 'V', 'P', 'K'};
inline constexpr std::uint8_t kPackedMethodDeflate = 8;
// zlib's window bits for raw deflate: the header carries size and checksum.
inline constexpr int kPackedWindowBits = -15;

// CRC-32 of the bytes, continuing from running (0 to start).
std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count, std::uint32_t running = 0);

// Whether the bytes start with the packed stream's magic (the rest unchecked).
bool isPackedStream(ByteSpan bytes);

// The packed form of the bytes, deflated by zlib at its best level: the
// same bytes give the same stream. In a file of its own
// (packed_stream_writer.cpp), so that a program that only reads links no
// deflate code.
Bytes packStream(ByteSpan bytes);

// The packed form of the bytes around deflate data made for them by any
// deflater (quorpack's is slower and smaller than zlib's): the header and
// both checksums. The caller vouches that the deflate data give the bytes.
Bytes packDeflateData(ByteSpan bytes, ByteSpan deflateData);

// Where a packed stream's bytes come from: read at any offset, so that a
// reader can take its input in pieces and go back for a record it inflates
// again. The bytes of a span, or of a file (the installer reads its payload
// from its own file: under Wine a mapped resource read through stays
// resident).
class PackedSource {
 public:
  virtual ~PackedSource() = default;
  virtual std::int64_t size() const = 0;
  // Exactly length bytes from offset on, offset + length <= size().
  virtual void readAt(std::int64_t offset, std::uint8_t* destination, std::int32_t length) = 0;
};

class SpanSource final : public PackedSource {
 public:
  explicit SpanSource(ByteSpan bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void readAt(std::int64_t offset, std::uint8_t* destination, std::int32_t length) override;

 private:
  ByteSpan bytes_;
};

// Inflates a packed stream as it is read; the bytes or source it reads from
// are the caller's and must outlive it. Checks the header and the deflate
// data's checksum when made (one pass over the source), the deflate data on
// every read, and the size, the unpacked bytes' checksum and that nothing
// follows the deflate data in the read that reaches the last byte (which
// then hands out nothing). Holds the decoder's window (the last 32 KiB and
// a 64 KiB piece of output) and a 64 KiB piece of input, whatever the
// stream's size.
class PackedStreamReader final : public ByteStream {
 public:
  PackedStreamReader(ByteSpan packed, std::u16string_view name);
  PackedStreamReader(PackedSource& packed, std::u16string_view name);
  ~PackedStreamReader() override;
  PackedStreamReader(const PackedStreamReader&) = delete;
  PackedStreamReader& operator=(const PackedStreamReader&) = delete;

  // The unpacked size the header gives.
  std::int64_t size() const { return size_; }
  // What is left to read (all of it is available at once).
  std::int64_t available() override { return size_ - produced_; }
  std::int32_t read(std::uint8_t* destination, std::int32_t length) override;
  int readByte() override;

  // Where the reader stands, so that what follows can be inflated again:
  // a copy of the decoder's state and window (about 100 KiB) and the place
  // of its input, whatever the stream's size. rewind() returns the reader
  // to a mark of its own (reading that input again).
  class Mark {
   public:
    Mark(Mark&&) noexcept;
    Mark& operator=(Mark&&) noexcept;
    ~Mark();

   private:
    friend class PackedStreamReader;
    struct Saved;
    Mark();
    std::unique_ptr<Saved> saved_;
    std::int64_t produced_ = 0;
    std::uint32_t producedChecksum_ = 0;
    bool finished_ = false;
  };
  Mark mark() const;
  void rewind(const Mark& mark);

 private:
  void open();
  [[noreturn]] void raiseDamaged(const std::u16string& what) const;
  [[noreturn]] void raiseCut() const;
  [[noreturn]] void raiseDamage(const DeflateDamage& damage) const;
  void finish();

  std::unique_ptr<SpanSource> ownSource_;
  PackedSource& source_;
  std::u16string name_;
  std::int64_t size_ = 0;
  std::uint32_t checksum_ = 0;
  std::int64_t produced_ = 0;
  std::uint32_t producedChecksum_ = 0;
  bool finished_ = false;
  std::unique_ptr<DeflateDecoder> decoder_;
};

// The whole unpacked content; the failures of PackedStreamReader.
Bytes unpackStream(ByteSpan packed, std::u16string_view name);

// The checks a reader makes when it is made (header, deflate data's
// checksum), without inflating anything: a damaged download is refused
// before anything is done with it.
void checkPackedStream(ByteSpan packed, std::u16string_view name);
void checkPackedStream(PackedSource& packed, std::u16string_view name);

}  // namespace quor
