// Raw deflate data (RFC 1951) inflated as they are read: input is taken
// from a PackedSource in pieces, output goes to a window of the decoder's
// own (the last 32 KiB and one piece), from which the reader copies it out.
// Memory is the same whatever the size of the data. zlib's inflate did this
// job at about two thirds of the speed: it copies matches a byte at a time
// and takes its input a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/packed_stream.h"

namespace quor {

// Damaged deflate data, in zlib's words for the same faults: cut short (the
// data end inside a block) or not valid.
struct DeflateDamage {
  bool cutShort;
  const char* reason;
};

class DeflateDecoder {
 public:
  // The deflate data are the source's bytes from begin to its end.
  DeflateDecoder(PackedSource& source, std::int64_t begin);

  // Up to length bytes; fewer only where the data end (0 once they ended).
  // Throws DeflateDamage.
  std::size_t read(std::uint8_t* destination, std::size_t length);
  // The final block is over and all it gave was read.
  bool ended() const;
  // Once ended: how many bytes of the source follow the deflate data.
  std::int64_t bytesAfter() const;

  // Everything but the input bytes, which rewind() reads again from the
  // source: about 100 KiB, whatever the size of the data.
  struct State {
    enum class Stage : std::uint8_t { kBlockHeader, kStored, kHuffman, kEnded };
    std::vector<std::uint8_t> window;
    std::size_t decoded = 0;  // window[0, decoded) holds output
    std::size_t handedOut = 0;
    std::int64_t inputStart = 0;  // the source offset of the input's first byte
    std::uint32_t inputFilled = 0;
    std::uint32_t inputAt = 0;
    std::uintptr_t bits = 0;
    unsigned bitCount = 0;
    unsigned phantomBytes = 0;  // zeros added past the source's end
    Stage stage = Stage::kBlockHeader;
    bool finalBlock = false;
    bool fixedTables = false;
    std::uint32_t storedLeft = 0;
    std::vector<std::uint32_t> tables;  // the literal/length and distance codes
  };
  const State& state() const { return state_; }
  void rewind(const State& state);

 private:
  bool loadInput();
  void pullBits();
  std::uint32_t takeBits(unsigned count);
  void failIfPastEnd() const;
  [[noreturn]] void fail(const char* reason) const;
  void decode();
  void readBlockHeader();
  void readDynamicTables();
  void copyStored();
  template <bool kCareful>
  void decodeHuffman();

  PackedSource& source_;
  std::vector<std::uint8_t> input_;
  State state_;
};

}  // namespace quor
