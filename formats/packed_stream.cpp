#include "formats/packed_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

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

struct PackedStreamReader::Inflater {
  Inflater() {
    if (inflateInit2(&z, kPackedWindowBits) != Z_OK) throw std::bad_alloc();
  }
  struct CopyOf {};
  // zlib's copy of the other's state, window included.
  Inflater(const Inflater& other, CopyOf) : ended(other.ended) {
    if (inflateCopy(&z, const_cast<z_stream*>(&other.z)) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream z{};
  bool ended = false;
};

void SpanSource::readAt(std::int64_t offset, std::uint8_t* destination, std::int32_t length) {
  if (length > 0) std::memcpy(destination, bytes_.data() + offset, static_cast<std::size_t>(length));
}

bool isPackedStream(ByteSpan bytes) {
  return bytes.size() >= sizeof kPackedMagic &&
         std::memcmp(bytes.data(), kPackedMagic, sizeof kPackedMagic) == 0;
}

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
  if (size_ < 0) raiseDamaged(u"the header gives the size " + decimal(size_));
  checksum_ = static_cast<std::uint32_t>(bigEndian(header + 13, 4));
  const auto packedChecksum = static_cast<std::uint32_t>(bigEndian(header + 17, 4));
  input_.resize(static_cast<std::size_t>(kPiece));
  std::uint32_t found = 0;
  for (std::int64_t at = kPackedHeaderSize; at < total;) {
    const auto piece = static_cast<std::int32_t>(std::min(kPiece, total - at));
    source_.readAt(at, input_.data(), piece);
    found = crc32Of(input_.data(), static_cast<std::size_t>(piece), found);
    at += piece;
  }
  if (found != packedChecksum) {
    raiseDamaged(u"the checksum of the deflate data is " + hex32(found) + u", the header gives " +
                 hex32(packedChecksum));
  }
  inflater_ = std::make_unique<Inflater>();
  inputStart_ = kPackedHeaderSize;
  inputFilled_ = 0;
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

void PackedStreamReader::refill() {
  z_stream& z = inflater_->z;
  if (z.avail_in != 0) return;
  const std::int64_t next = inputStart_ + inputFilled_;
  const auto piece = static_cast<std::int32_t>(std::min(kPiece, source_.size() - next));
  if (piece == 0) return;
  source_.readAt(next, input_.data(), piece);
  inputStart_ = next;
  inputFilled_ = piece;
  z.next_in = input_.data();
  z.avail_in = static_cast<uInt>(piece);
}

int PackedStreamReader::step(std::uint8_t* destination, std::uint32_t length) {
  refill();
  z_stream& z = inflater_->z;
  z.next_out = destination;
  z.avail_out = length;
  return inflate(&z, Z_NO_FLUSH);
}

std::int32_t PackedStreamReader::read(std::uint8_t* destination, std::int32_t length) {
  if (produced_ == size_) return -1;
  if (length <= 0) return 0;
  const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(length, size_ - produced_));
  z_stream& z = inflater_->z;
  std::uint32_t left = wanted;
  while (left > 0) {
    const int result = step(destination + (wanted - left), left);
    left = z.avail_out;
    const std::int64_t got = produced_ + (wanted - left);
    if (result == Z_STREAM_END) {
      inflater_->ended = true;
      if (left == 0) break;
      raiseDamaged(u"the deflate data end after " + decimal(got) + u" of the " + decimal(size_) +
                   u" bytes the header gives");
    }
    if (result == Z_BUF_ERROR) raiseCut();
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result != Z_OK) {
      raiseDamaged(u"the deflate data are not valid (" +
                   ascii(z.msg != nullptr ? z.msg : "error " + std::to_string(result)) + u")");
    }
  }
  producedChecksum_ = crc32Of(destination, wanted, producedChecksum_);
  produced_ += wanted;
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
  while (!inflater_->ended) {
    std::uint8_t extra = 0;
    const int result = step(&extra, 1);
    if (inflater_->z.avail_out == 0) {
      raiseDamaged(u"the deflate data hold more than the " + decimal(size_) +
                   u" bytes the header gives");
    }
    if (result == Z_STREAM_END) {
      inflater_->ended = true;
    } else if (result == Z_BUF_ERROR) {
      raiseCut();
    } else if (result == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (result != Z_OK) {
      raiseDamaged(u"the deflate data are not valid (" +
                   ascii(inflater_->z.msg != nullptr ? inflater_->z.msg : "error") + u")");
    }
  }
  const std::int64_t after =
      inflater_->z.avail_in + (source_.size() - (inputStart_ + inputFilled_));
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
  mark.inflater_ = std::make_unique<Inflater>(*inflater_, Inflater::CopyOf{});
  mark.produced_ = produced_;
  mark.producedChecksum_ = producedChecksum_;
  mark.finished_ = finished_;
  mark.inputStart_ = inputStart_;
  mark.inputFilled_ = inputFilled_;
  return mark;
}

// The copied state points into input_: the same bytes go back there.
void PackedStreamReader::rewind(const Mark& mark) {
  if (mark.inputStart_ != inputStart_ && mark.inputFilled_ > 0) {
    source_.readAt(mark.inputStart_, input_.data(), mark.inputFilled_);
  }
  inputStart_ = mark.inputStart_;
  inputFilled_ = mark.inputFilled_;
  inflater_ = std::make_unique<Inflater>(*mark.inflater_, Inflater::CopyOf{});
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
    const std::int64_t piece =
        std::min<std::int64_t>({reader.available(), std::max<std::int64_t>(kPiece, at), 1 << 30});
    out.resize(at + static_cast<std::size_t>(piece));
    reader.read(out.data() + at, static_cast<std::int32_t>(piece));
  }
  return out;
}

void checkPackedStream(ByteSpan packed, std::u16string_view name) {
  PackedStreamReader reader(packed, name);
}

void checkPackedStream(PackedSource& packed, std::u16string_view name) {
  PackedStreamReader reader(packed, name);
}

}  // namespace quor
