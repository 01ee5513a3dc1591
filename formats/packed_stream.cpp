/*
 * Reads a packed stream: the header and the packed checksum are verified when the reader is made,
 * then the deflate data are inflated piece by piece into the caller's buffers. read() passes its
 * request to the DeflateDecoder, extends the running checksum and count, and calls finish() once
 * the header's size is reached. Damage the decoder throws is turned here into the program's own
 * error types, with the stream's name. mark() and rewind() copy the decoder's state together with
 * the count and checksum, which have to stay in step.
 */
#include "formats/packed_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "formats/deflate_decoder.h"
#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::int64_t kPiece = 64 * 1024;

std::uint64_t bigEndian(const std::uint8_t* at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

std::uint32_t crc32Of(const std::uint8_t* bytes, std::size_t count, std::uint32_t running) {
  while (count > 0) {  // zlib counts in uInt, 32 bits on every target
    const auto piece = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
    running = static_cast<std::uint32_t>(crc32(running, bytes, piece));
    bytes += piece;
    count -= piece;
  }
  return running;
}

// Defined here so that the header can do with a forward declaration of DeflateDecoder; for the
// same reason the reader's destructor and Mark's special members are defaulted in this file, where
// the types held by unique_ptr are complete.
struct PackedStreamReader::Mark::Saved {
  DeflateDecoder::State state;
};

void SpanSource::readAt(std::int64_t offset, std::uint8_t* destination, std::int32_t length) {
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (length > 0) std::memcpy(destination, bytes_.data() + offset, static_cast<std::size_t>(length));
}

bool isPackedStream(ByteSpan bytes) {
  return bytes.size() >= sizeof kPackedMagic &&
         std::memcmp(bytes.data(), kPackedMagic, sizeof kPackedMagic) == 0;
}

// ownSource_ is declared before source_ in the class and so is initialised first; source_ can then
// refer to it.
PackedStreamReader::PackedStreamReader(ByteSpan packed, std::u16string_view name)
    : ownSource_(std::make_unique<SpanSource>(packed)), source_(*ownSource_), name_(name) {
  open();
}

PackedStreamReader::PackedStreamReader(PackedSource& packed, std::u16string_view name)
    : source_(packed), name_(name) {
  open();
}

void PackedStreamReader::open() {
  const std::int64_t total = source_.size();
  if (total < static_cast<std::int64_t>(kPackedHeaderSize)) {
    throw EndOfDataError(u"Damaged " + name_ + u": " + decimal(total) +
                         u" bytes, too few for the header of a packed stream");
  }
  std::uint8_t header[kPackedHeaderSize];
  source_.readAt(0, header, kPackedHeaderSize);
  if (!isPackedStream(ByteSpan(header, kPackedHeaderSize))) raiseDamaged(u"not a packed stream");
  if (header[4] != kPackedMethodDeflate) raiseDamaged(u"unknown packing method " + decimal(header[4]));
  size_ = static_cast<std::int64_t>(bigEndian(header + 5, 8));
  // A size of 2^63 or more turns negative in the signed field and is refused here.
  if (size_ < 0) raiseDamaged(u"the header gives the size " + decimal(size_));
  checksum_ = static_cast<std::uint32_t>(bigEndian(header + 13, 4));
  const auto packedChecksum = static_cast<std::uint32_t>(bigEndian(header + 17, 4));
  Bytes input(static_cast<std::size_t>(std::min(kPiece, total)));
  std::uint32_t found = 0;
  for (std::int64_t at = kPackedHeaderSize; at < total;) {
    const auto piece = static_cast<std::int32_t>(std::min(kPiece, total - at));
    source_.readAt(at, input.data(), piece);
    found = crc32Of(input.data(), static_cast<std::size_t>(piece), found);
    at += piece;
  }
  if (found != packedChecksum) {
    raiseDamaged(u"the checksum of the deflate data is " + hex32(found) + u", the header gives " +
                 hex32(packedChecksum));
  }
  decoder_ = std::make_unique<DeflateDecoder>(source_, kPackedHeaderSize);
  // With a size of 0 no read() would reach the last byte, so the closing checks run at once.
  if (size_ == 0) finish();
}

PackedStreamReader::~PackedStreamReader() = default;

void PackedStreamReader::raiseDamaged(const std::u16string& what) const {
  throw FormatError(u"Damaged " + name_ + u": " + what);
}

void PackedStreamReader::raiseCut() const {
  throw EndOfDataError(u"Damaged " + name_ + u": the deflate data are cut short after " +
                       decimal(produced_) + u" of " + decimal(size_) + u" bytes");
}

void PackedStreamReader::raiseDamage(const DeflateDamage& damage) const {
  if (damage.cutShort) raiseCut();
  raiseDamaged(u"the deflate data are not valid (" + ascii(damage.reason) + u")");
}

std::int32_t PackedStreamReader::read(std::uint8_t* destination, std::int32_t length) {
  if (produced_ == size_) return -1;
  if (length <= 0) return 0;
  // Capped at the header's size, so the decoder is not asked here for more; any surplus is found
  // by finish().
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length, size_ - produced_));
  std::size_t got = 0;
  try {
    got = decoder_->read(destination, wanted);
  } catch (const DeflateDamage& damage) {
    raiseDamage(damage);
  }
  if (got < wanted) {
    raiseDamaged(u"the deflate data end after " + decimal(produced_ + static_cast<std::int64_t>(got)) +
                 u" of the " + decimal(size_) + u" bytes the header gives");
  }
  // The checksum has to take in the last bytes before finish() compares it.
  producedChecksum_ = crc32Of(destination, wanted, producedChecksum_);
  produced_ += static_cast<std::int64_t>(wanted);
  if (produced_ == size_) finish();
  return static_cast<std::int32_t>(wanted);
}

int PackedStreamReader::readByte() {
  std::uint8_t byte = 0;
  return read(&byte, 1) < 0 ? -1 : byte;
}

// The last byte is out: the deflate data must end here, with nothing after
// them, and the checksum must be the header's.
void PackedStreamReader::finish() {
  if (finished_) return;
  // Asking for one more byte makes the decoder go on to the end of the final block; bytesAfter()
  // has a meaning only then.
  std::uint8_t extra = 0;
  try {
    if (decoder_->read(&extra, 1) != 0) {
      raiseDamaged(u"the deflate data hold more than the " + decimal(size_) +
                   u" bytes the header gives");
    }
  } catch (const DeflateDamage& damage) {
    raiseDamage(damage);
  }
  const std::int64_t after = decoder_->bytesAfter();
  if (after != 0) raiseDamaged(decimal(after) + u" bytes follow the deflate data");
  if (producedChecksum_ != checksum_) {
    raiseDamaged(u"the checksum of the unpacked bytes is " + hex32(producedChecksum_) +
                 u", the header gives " + hex32(checksum_));
  }
  finished_ = true;
}

PackedStreamReader::Mark::Mark() = default;
PackedStreamReader::Mark::Mark(Mark&&) noexcept = default;
PackedStreamReader::Mark& PackedStreamReader::Mark::operator=(Mark&&) noexcept = default;
PackedStreamReader::Mark::~Mark() = default;

PackedStreamReader::Mark PackedStreamReader::mark() const {
  Mark mark;
  mark.saved_ = std::make_unique<Mark::Saved>(Mark::Saved{decoder_->state()});
  mark.produced_ = produced_;
  mark.producedChecksum_ = producedChecksum_;
  mark.finished_ = finished_;
  return mark;
}

// Restoring the running checksum with the position keeps bytes that are read again from being
// counted twice. The mark is not used up and can serve again.
void PackedStreamReader::rewind(const Mark& mark) {
  decoder_->rewind(mark.saved_->state);
  produced_ = mark.produced_;
  producedChecksum_ = mark.producedChecksum_;
  finished_ = mark.finished_;
}

Bytes unpackStream(ByteSpan packed, std::u16string_view name) {
  PackedStreamReader reader(packed, name);
  Bytes out;
  // Grown as the data come, not to the header's word: a damaged size field
  // must not allocate what the data never hold.
  while (reader.available() > 0) {
    const std::size_t at = out.size();
    // A piece is as large as what is already there, but at least 64 KiB: 300 KiB come as 64, 64,
    // 128 and 44. The cap of 1 GiB keeps the piece within read()'s 32-bit length.
    const std::int64_t piece =
        std::min<std::int64_t>({reader.available(), std::max<std::int64_t>(kPiece, at), 1 << 30});
    out.resize(at + static_cast<std::size_t>(piece));
    reader.read(out.data() + at, static_cast<std::int32_t>(piece));
  }
  return out;
}

// Making the reader runs open(), and its checks are the whole purpose; a failure leaves as an
// exception.
void checkPackedStream(ByteSpan packed, std::u16string_view name) {
  PackedStreamReader reader(packed, name);
}

void checkPackedStream(PackedSource& packed, std::u16string_view name) {
  PackedStreamReader reader(packed, name);
}

}  // namespace quor
