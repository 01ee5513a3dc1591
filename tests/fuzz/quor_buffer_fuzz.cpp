// Drives a QuorBuffer through a sequence of writes and reads chosen by the
// input and checks each against a plain byte queue: a read either returns
// exactly the model's bytes or fails with EndOfDataError and changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "runtime/failures.h"

namespace {

using quor::Bytes;
using quor::QuorBuffer;

#define CHECK(condition) \
  do {                   \
    if (!(condition)) std::abort(); \
  } while (false)

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int32_t smallSigned() { return static_cast<std::int8_t>(byte()); }
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byte();
    return v;
  }
  Bytes bytes(std::size_t n) {
    Bytes out;
    while (out.size() < n && !done()) out.push_back(byte());
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class ByteSource final : public quor::ByteStream {
 public:
  ByteSource(Bytes data, std::int64_t ready) : data_(std::move(data)), ready_(ready) {}
  std::int64_t available() override {
    return std::max<std::int64_t>(0, std::min<std::int64_t>(ready_, size()) - position_);
  }
  std::int32_t read(std::uint8_t* destination, std::int32_t length) override {
    CHECK(length > 0);
    if (position_ == size()) return -1;
    const std::int64_t n = std::min<std::int64_t>(length, size() - position_);
    std::copy_n(data_.begin() + position_, n, destination);
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  int readByte() override { return position_ == size() ? -1 : data_[position_++]; }

 private:
  std::int64_t size() const { return static_cast<std::int64_t>(data_.size()); }
  Bytes data_;
  std::int64_t position_ = 0;
  std::int64_t ready_;
};

struct Harness {
  QuorBuffer buffer;
  std::deque<std::uint8_t> model;
  std::int64_t consumed = 0;

  void checkState() const {
    CHECK(buffer.size() == static_cast<std::int32_t>(model.size()));
    CHECK(buffer.consumed() == consumed);
    CHECK(buffer.size() <= buffer.capacity());
    const Bytes unread = buffer.peekAll();
    CHECK(std::equal(unread.begin(), unread.end(), model.begin(), model.end()));
  }
  Bytes take(std::size_t n) {
    Bytes out(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
    model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(n));
    consumed += static_cast<std::int64_t>(n);
    return out;
  }
  std::uint64_t takeNumber(int bytes) {
    std::uint64_t v = 0;
    for (std::uint8_t b : take(static_cast<std::size_t>(bytes))) v = (v << 8) | b;
    return v;
  }
  void append(const Bytes& bytes) { model.insert(model.end(), bytes.begin(), bytes.end()); }
  void appendNumber(std::uint64_t v, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) model.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  // After a failed composite read only the steps that completed stay consumed.
  void resync() {
    const Bytes unread = buffer.peekAll();
    CHECK(unread.size() <= model.size());
    take(model.size() - unread.size());
  }
  std::u16string decoded(const Bytes& bytes) const { return quor::decodeUtf8(bytes.data(), bytes.size()); }
};

void step(Harness& h, Input& in) {
  QuorBuffer& b = h.buffer;
  const std::size_t size = h.model.size();
  switch (in.byte() % 22) {
    case 0: { const std::uint8_t v = in.byte(); b.writeByte(v); h.appendNumber(v, 1); break; }
    case 1: { const auto v = in.number(2); b.writeShort(static_cast<int>(v)); h.appendNumber(v, 2); break; }
    case 2: { const auto v = in.number(4); b.writeInt(static_cast<std::int32_t>(v)); h.appendNumber(v, 4); break; }
    case 3: { const auto v = in.number(8); b.writeLong(static_cast<std::int64_t>(v)); h.appendNumber(v, 8); break; }
    case 4: { const Bytes bytes = in.bytes(in.byte()); CHECK(b.write(bytes) == static_cast<std::int32_t>(bytes.size())); h.append(bytes); break; }
    case 5: {
      std::u16string text;
      for (int n = in.byte() % 16; n > 0; --n) text.push_back(static_cast<char16_t>(in.number(in.byte() % 2 + 1)));
      const Bytes utf8 = quor::encodeUtf8(text);
      CHECK(b.writeString(text) == 4 + static_cast<std::int32_t>(utf8.size()));
      h.appendNumber(utf8.size(), 4);
      h.append(utf8);
      break;
    }
    case 6:
      if (size < 1) { try { b.read(); CHECK(false); } catch (const quor::EndOfDataError&) {} break; }
      CHECK(b.read() == static_cast<std::int8_t>(h.takeNumber(1)));
      break;
    case 7:
      if (size < 2) { try { b.readShort(); CHECK(false); } catch (const quor::EndOfDataError&) {} break; }
      CHECK(b.readShort() == static_cast<std::int16_t>(h.takeNumber(2)));
      break;
    case 8:
      if (size < 4) { try { b.readInt(); CHECK(false); } catch (const quor::EndOfDataError&) {} break; }
      CHECK(b.readInt() == static_cast<std::int32_t>(h.takeNumber(4)));
      break;
    case 9:
      if (size < 8) { try { b.readLong(); CHECK(false); } catch (const quor::EndOfDataError&) {} break; }
      CHECK(b.readLong() == static_cast<std::int64_t>(h.takeNumber(8)));
      break;
    case 10: {
      const std::int32_t n = in.smallSigned();
      if (n < 0 || static_cast<std::size_t>(n) > size / 2) { try { b.readShorts(n); CHECK(false); } catch (const quor::EndOfDataError&) {} break; }
      const std::u16string units = b.readShorts(n);
      for (char16_t unit : units) CHECK(unit == h.takeNumber(2));
      break;
    }
    case 11: case 12: case 13: {
      const int kind = in.byte() % 3;
      const std::int32_t n = in.smallSigned() * (in.byte() % 4 + 1);
      if (n < 0 || static_cast<std::size_t>(n) > size) {
        try {
          if (kind == 0) b.readBytes(n);
          else if (kind == 1) b.readString(n);
          else { std::uint8_t scratch[1]; b.readBytes(n > 1 ? nullptr : scratch, n); }
          CHECK(false);
        } catch (const quor::EndOfDataError&) {}
        break;
      }
      if (kind == 0) { CHECK(b.readBytes(n) == h.take(static_cast<std::size_t>(n))); break; }
      if (kind == 1) { const auto text = b.readString(n); CHECK(text == h.decoded(h.take(static_cast<std::size_t>(n)))); break; }
      Bytes out(static_cast<std::size_t>(n));
      b.readBytes(out.data(), n);
      CHECK(out == h.take(static_cast<std::size_t>(n)));
      break;
    }
    case 14: {
      try { b.readString(); } catch (const quor::EndOfDataError&) {}
      h.resync();
      break;
    }
    case 15: {
      auto end = std::find_if(h.model.begin(), h.model.end(), [](std::uint8_t c) { return c == '\r' || c == '\n'; });
      const auto line = b.readLine();
      CHECK(line == h.decoded(h.take(static_cast<std::size_t>(end - h.model.begin()))));
      if (!h.model.empty() && h.model.front() == '\r') h.take(1);
      if (!h.model.empty() && h.model.front() == '\n') h.take(1);
      break;
    }
    case 16: {
      auto zero = std::find(h.model.begin(), h.model.end(), 0);
      const bool text = in.byte() & 1;
      if (zero == h.model.end()) {
        try { text ? (void)b.readCString() : (void)b.readZeroTerminated(); CHECK(false); } catch (const quor::EndOfDataError&) {}
        break;
      }
      const Bytes expected = h.take(static_cast<std::size_t>(zero - h.model.begin()));
      h.take(1);
      if (text) CHECK(b.readCString() == h.decoded(expected)); else CHECK(b.readZeroTerminated() == expected);
      break;
    }
    case 17: {
      const std::int64_t n = in.smallSigned();
      if (n < 0) { try { b.skip(n); CHECK(false); } catch (const quor::AssertionFailure&) {} break; }
      const std::size_t skipped = std::min<std::size_t>(static_cast<std::size_t>(n), size);
      CHECK(b.skip(n) == static_cast<std::int64_t>(skipped));
      h.take(skipped);
      break;
    }
    case 18: {
      const Bytes all = (in.byte() & 1) ? b.takeAll() : b.readAll();
      CHECK(all == h.take(size));
      break;
    }
    case 19: {
      const int value = in.byte();
      const auto hit = std::find(h.model.begin(), h.model.end(), value);
      CHECK(b.indexOf(static_cast<std::uint8_t>(value)) == (hit == h.model.end() ? -1 : hit - h.model.begin()));
      (void)b.text();
      const QuorBuffer copy(Bytes(h.model.begin(), h.model.end()), 0, static_cast<std::int32_t>(size), h.consumed);
      CHECK(copy == b && copy.hash() == b.hash());
      break;
    }
    case 20: {
      const std::int64_t limit = in.byte();
      const std::int64_t ready = in.byte();
      const bool blocking = in.byte() & 1;
      ByteSource source(in.bytes(in.byte()), ready);
      const std::int64_t before = b.size();
      const std::int64_t got = b.readFrom(source, limit, blocking);
      CHECK(got >= 0 && got <= limit && b.size() == before + got);
      const Bytes unread = b.peekAll();
      h.append(Bytes(unread.end() - got, unread.end()));
      break;
    }
    case 21: {
      std::map<std::u16string, std::u16string> map;
      try { b.readStringMap(map); } catch (const quor::EndOfDataError&) {}
      h.resync();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int shape = in.byte();
  Harness h;
  if (shape & 0x80) {
    // Over a caller's array, possibly wrapped; out-of-range starts must fail.
    Bytes array = in.bytes(in.byte() % 32);
    const std::int32_t offset = in.smallSigned() % 40;
    const std::int32_t length = in.smallSigned() % 40;
    const Bytes copy = array;
    try {
      h.buffer = QuorBuffer(std::move(array), offset, length, 7);
    } catch (const quor::AssertionFailure&) {
      return 0;
    }
    h.consumed = 7;
    for (std::int32_t i = 0; i < length; ++i) h.model.push_back(copy[(offset + i) % copy.size()]);
  } else {
    h.buffer = QuorBuffer(shape % 64);
  }
  while (!in.done()) {
    step(h, in);
    h.checkState();
  }
  return 0;
}
