#include "formats/deflate_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quor {

namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

using Bits = std::uintptr_t;
constexpr unsigned kWordBits = sizeof(Bits) * 8;
// After a refill the buffer holds at least this many bits (24 or 56) and
// fewer than a word, so that a word can be shifted in above them.
constexpr unsigned kRefilledBits = kWordBits - 8;

constexpr std::size_t kHistory = 32 * 1024;
constexpr std::size_t kOutputPiece = 64 * 1024;
constexpr std::size_t kOutputLimit = kHistory + kOutputPiece;
// Room for the longest match begun just below the limit, copied in words.
constexpr std::size_t kWindowSize = kOutputLimit + 258 + 16;
constexpr std::uint32_t kInputPiece = 64 * 1024;
// The fast loop reads whole words and refills up to three times a symbol.
constexpr std::uint32_t kInputMargin = 32;

// A table entry: bits 0-3 the code bits to drop at this level, 4-7 the
// extra bits (or a subtable's index bits), 8-10 the kind, 16-31 the value
// (a literal, a base, or a subtable's offset).
constexpr std::uint32_t kLiteral = 0 << 8;
constexpr std::uint32_t kBase = 1 << 8;
constexpr std::uint32_t kEndOfBlock = 2 << 8;
constexpr std::uint32_t kSubtable = 3 << 8;
constexpr std::uint32_t kInvalid = 4 << 8;
constexpr std::uint32_t kKindMask = 7 << 8;

constexpr unsigned kLiteralRootBits = 10;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kCodeLengthRootBits = 7;

constexpr std::uint32_t entry(std::uint32_t value, std::uint32_t kind, unsigned extra,
                              unsigned length) {
  return value << 16 | kind | extra << 4 | length;
}
constexpr unsigned lengthOf(std::uint32_t e) { return e & 15; }
constexpr unsigned extraOf(std::uint32_t e) { return (e >> 4) & 15; }
constexpr std::uint32_t kindOf(std::uint32_t e) { return e & kKindMask; }
constexpr std::uint32_t valueOf(std::uint32_t e) { return e >> 16; }
constexpr Bits lowBits(Bits bits, unsigned count) { return bits & ((Bits{1} << count) - 1); }

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                           15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                             17,   25,   33,   49,   65,   97,    129,   193,
                                             257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                             4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

enum class Alphabet { kLiterals, kDistances, kCodeLengths };

std::uint32_t symbolEntry(Alphabet alphabet, unsigned symbol) {
  switch (alphabet) {
    case Alphabet::kLiterals:
      if (symbol < 256) return entry(symbol, kLiteral, 0, 0);
      if (symbol == 256) return entry(0, kEndOfBlock, 0, 0);
      if (symbol < 286) return entry(kLengthBase[symbol - 257], kBase, kLengthExtra[symbol - 257], 0);
      return entry(0, kInvalid, 0, 0);
    case Alphabet::kDistances:
      if (symbol < 30) return entry(kDistanceBase[symbol], kBase, kDistanceExtra[symbol], 0);
      return entry(0, kInvalid, 0, 0);
    case Alphabet::kCodeLengths:
      return entry(symbol, kLiteral, 0, 0);
  }
  return entry(0, kInvalid, 0, 0);
}

unsigned reversed(unsigned code, unsigned length) {
  unsigned out = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) out = (out << 1) | (code & 1);
  return out;
}

// The lookup table of a canonical code: 2^rootBits entries indexed by the
// next bits, and a subtable for each prefix of longer codes. False where
// zlib refuses the lengths: over-subscribed, or incomplete other than a
// single one-bit code (for code lengths, not even that).
bool buildTable(const std::uint8_t* lengths, unsigned count, Alphabet alphabet, unsigned rootBits,
                std::vector<std::uint32_t>& table, std::size_t rootAt = 0) {
  unsigned perLength[16] = {};
  for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
  unsigned longest = 15;
  while (longest > 0 && perLength[longest] == 0) --longest;
  if (table.size() < rootAt + (std::size_t{1} << rootBits)) table.resize(rootAt + (std::size_t{1} << rootBits));
  std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(rootAt), std::size_t{1} << rootBits,
              entry(0, kInvalid, 0, 0));
  if (longest == 0) return alphabet != Alphabet::kCodeLengths;
  int left = 1;
  for (unsigned length = 1; length <= 15; ++length) {
    left = left * 2 - static_cast<int>(perLength[length]);
    if (left < 0) return false;
  }
  if (left > 0 && (alphabet == Alphabet::kCodeLengths || longest != 1)) return false;

  // Canonical codes, most significant bit first, in order of length then symbol.
  unsigned first[16] = {};
  for (unsigned length = 2; length <= 15; ++length) {
    first[length] = (first[length - 1] + perLength[length - 1]) << 1;
  }
  unsigned offsets[16] = {};
  for (unsigned length = 1; length < 15; ++length) offsets[length + 1] = offsets[length] + perLength[length];
  const unsigned coded = count - perLength[0];
  std::uint16_t codes[288];
  std::uint8_t codeLengths[288];
  std::uint16_t symbols[288];
  for (unsigned s = 0; s < count; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) continue;
    const unsigned at = offsets[length]++;
    symbols[at] = static_cast<std::uint16_t>(s);
    codeLengths[at] = static_cast<std::uint8_t>(length);
    codes[at] = static_cast<std::uint16_t>(first[length]++);
  }
  const std::uint32_t rootMask = (1u << rootBits) - 1;
  const auto prefixOf = [&](unsigned i) -> unsigned { return codes[i] >> (codeLengths[i] - rootBits); };
  std::uint32_t subtable = 0;
  unsigned subtableBits = 0;
  for (unsigned i = 0; i < coded; ++i) {
    const unsigned length = codeLengths[i];
    const std::uint32_t base = symbolEntry(alphabet, symbols[i]);
    if (length <= rootBits) {
      for (std::uint32_t at = reversed(codes[i], length); at <= rootMask; at += 1u << length) {
        table[rootAt + at] = base | length;
      }
      continue;
    }
    const unsigned prefix = prefixOf(i);
    if (i == 0 || codeLengths[i - 1] <= rootBits || prefixOf(i - 1) != prefix) {
      // The codes of one prefix come together, the longest last.
      unsigned last = i;
      while (last + 1 < coded && prefixOf(last + 1) == prefix) ++last;
      subtableBits = codeLengths[last] - rootBits;
      subtable = static_cast<std::uint32_t>(table.size());
      table.resize(table.size() + (std::size_t{1} << subtableBits), entry(0, kInvalid, 0, 0));
      table[rootAt + reversed(prefix, rootBits)] = entry(subtable, kSubtable, subtableBits, rootBits);
    }
    const unsigned drop = length - rootBits;
    const unsigned rest = reversed(codes[i] & ((1u << drop) - 1), drop);
    for (std::uint32_t at = rest; at < (1u << subtableBits); at += 1u << drop) {
      table[subtable + at] = base | drop;
    }
  }
  return true;
}

// A match of length bytes from distance back, within the window. Words
// may run past the end: the window has room, and later output covers them.
inline void copyMatch(std::uint8_t* to, unsigned distance, unsigned length) {
  const std::uint8_t* from = to - distance;
  std::uint8_t* const end = to + length;
  if (distance >= 8) {
    do {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
    } while (to < end);
  } else if (distance == 1) {
    std::memset(to, *from, length);
  } else {
    do *to++ = *from++;
    while (to < end);
  }
}

// Both root tables side by side, their subtables after them: one base
// address for the loop (i686 has few registers).
constexpr std::size_t kDistanceRootAt = std::size_t{1} << kLiteralRootBits;
constexpr std::size_t kRootEntries = kDistanceRootAt + (std::size_t{1} << kDistanceRootBits);

const std::vector<std::uint32_t>& fixedTables() {
  static const std::vector<std::uint32_t> tables = [] {
    std::uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    std::vector<std::uint32_t> table(kRootEntries);
    buildTable(lengths, 288, Alphabet::kLiterals, kLiteralRootBits, table);
    std::fill(lengths, lengths + 32, 5);
    buildTable(lengths, 32, Alphabet::kDistances, kDistanceRootBits, table, kDistanceRootAt);
    return table;
  }();
  return tables;
}

}  // namespace

DeflateDecoder::DeflateDecoder(PackedSource& source, std::int64_t begin)
    : source_(source), input_(kInputPiece + kInputMargin) {
  state_.window.resize(kWindowSize);
  state_.inputStart = begin;
}

void DeflateDecoder::rewind(const State& state) {
  state_ = state;
  if (state_.inputFilled > 0) {
    source_.readAt(state_.inputStart, input_.data(), static_cast<std::int32_t>(state_.inputFilled));
  }
}

bool DeflateDecoder::ended() const {
  return state_.stage == State::Stage::kEnded && state_.handedOut == state_.decoded;
}

std::int64_t DeflateDecoder::bytesAfter() const {
  const std::int64_t unread = (state_.bitCount >> 3) - state_.phantomBytes;
  return source_.size() - (state_.inputStart + state_.inputAt - unread);
}

[[noreturn]] void DeflateDecoder::fail(const char* reason) const {
  failIfPastEnd();
  throw DeflateDamage{false, reason};
}

// Bits taken past the source's end were zeros made up: the data are cut.
void DeflateDecoder::failIfPastEnd() const {
  if (state_.bitCount < 8 * state_.phantomBytes) throw DeflateDamage{true, "cut short"};
}

// The unread input moved to the front and the next piece after it; false
// when the source has nothing more.
bool DeflateDecoder::loadInput() {
  State& s = state_;
  const std::int64_t next = s.inputStart + s.inputFilled;
  const std::int64_t left = source_.size() - next;
  if (left <= 0) return false;
  const std::uint32_t kept = s.inputFilled - s.inputAt;
  std::memmove(input_.data(), input_.data() + s.inputAt, kept);
  const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(left, kInputPiece));
  source_.readAt(next, input_.data() + kept, static_cast<std::int32_t>(piece));
  s.inputStart += s.inputAt;
  s.inputAt = 0;
  s.inputFilled = kept + piece;
  return true;
}

void DeflateDecoder::pullBits() {
  State& s = state_;
  while (s.bitCount < kRefilledBits) {
    Bits byte = 0;
    if (s.inputAt < s.inputFilled || loadInput()) {
      byte = input_[s.inputAt++];
    } else {
      ++s.phantomBytes;
    }
    s.bits |= byte << s.bitCount;
    s.bitCount += 8;
  }
}

std::uint32_t DeflateDecoder::takeBits(unsigned count) {
  if (state_.bitCount < count) pullBits();
  const auto value = static_cast<std::uint32_t>(lowBits(state_.bits, count));
  state_.bits >>= count;
  state_.bitCount -= count;
  return value;
}

std::size_t DeflateDecoder::read(std::uint8_t* destination, std::size_t length) {
  State& s = state_;
  std::size_t done = 0;
  while (done < length) {
    if (s.handedOut == s.decoded) {
      if (s.stage == State::Stage::kEnded) break;
      if (s.decoded >= kOutputLimit) {
        std::memmove(s.window.data(), s.window.data() + s.decoded - kHistory, kHistory);
        s.decoded = s.handedOut = kHistory;
      }
      decode();
      continue;
    }
    const std::size_t piece = std::min(length - done, s.decoded - s.handedOut);
    std::memcpy(destination + done, s.window.data() + s.handedOut, piece);
    s.handedOut += piece;
    done += piece;
  }
  return done;
}

// Output until the window's piece is full or the data end.
void DeflateDecoder::decode() {
  State& s = state_;
  while (s.decoded < kOutputLimit && s.stage != State::Stage::kEnded) {
    switch (s.stage) {
      case State::Stage::kBlockHeader:
        readBlockHeader();
        break;
      case State::Stage::kStored:
        copyStored();
        break;
      case State::Stage::kHuffman:
        if (s.inputFilled - s.inputAt < kInputMargin) loadInput();
        if (s.inputFilled - s.inputAt >= kInputMargin) {
          decodeHuffman<false>();
        } else {
          decodeHuffman<true>();  // the last bytes of the source
        }
        break;
      case State::Stage::kEnded:
        break;
    }
  }
}

void DeflateDecoder::readBlockHeader() {
  State& s = state_;
  const std::uint32_t header = takeBits(3);
  failIfPastEnd();
  s.finalBlock = (header & 1) != 0;
  switch (header >> 1) {
    case 0: {
      const unsigned partial = s.bitCount & 7;
      s.bits >>= partial;
      s.bitCount -= partial;
      const std::uint32_t length = takeBits(16);
      const std::uint32_t complement = takeBits(16);
      failIfPastEnd();
      if (length != (~complement & 0xffff)) fail("invalid stored block lengths");
      s.storedLeft = length;
      s.stage = State::Stage::kStored;
      return;
    }
    case 1:
      if (!s.fixedTables) {
        s.tables = fixedTables();
        s.fixedTables = true;
      }
      s.stage = State::Stage::kHuffman;
      return;
    case 2:
      readDynamicTables();
      s.fixedTables = false;
      s.stage = State::Stage::kHuffman;
      return;
    default:
      fail("invalid block type");
  }
}

void DeflateDecoder::readDynamicTables() {
  State& s = state_;
  const unsigned literalCount = takeBits(5) + 257;
  const unsigned distanceCount = takeBits(5) + 1;
  const unsigned codeLengthCount = takeBits(4) + 4;
  failIfPastEnd();
  if (literalCount > 286 || distanceCount > 30) fail("too many length or distance symbols");
  std::uint8_t lengths[286 + 30] = {};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(takeBits(3));
  }
  failIfPastEnd();
  std::vector<std::uint32_t> codeLengthTable;
  if (!buildTable(lengths, 19, Alphabet::kCodeLengths, kCodeLengthRootBits, codeLengthTable)) {
    fail("invalid code lengths set");
  }
  const unsigned total = literalCount + distanceCount;
  std::fill(lengths, lengths + 19, 0);
  for (unsigned have = 0; have < total;) {
    if (s.bitCount < kCodeLengthRootBits) pullBits();
    const std::uint32_t e = codeLengthTable[lowBits(s.bits, kCodeLengthRootBits)];
    s.bits >>= lengthOf(e);
    s.bitCount -= lengthOf(e);
    const unsigned symbol = valueOf(e);
    if (symbol < 16) {
      lengths[have++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    unsigned copies = 0;
    if (symbol == 16) {
      if (have == 0) fail("invalid bit length repeat");
      repeated = lengths[have - 1];
      copies = 3 + takeBits(2);
    } else if (symbol == 17) {
      copies = 3 + takeBits(3);
    } else {
      copies = 11 + takeBits(7);
    }
    if (have + copies > total) fail("invalid bit length repeat");
    std::fill(lengths + have, lengths + have + copies, repeated);
    have += copies;
  }
  failIfPastEnd();
  if (lengths[256] == 0) fail("invalid code -- missing end-of-block");
  s.tables.resize(kRootEntries);
  if (!buildTable(lengths, literalCount, Alphabet::kLiterals, kLiteralRootBits, s.tables)) {
    fail("invalid literal/lengths set");
  }
  if (!buildTable(lengths + literalCount, distanceCount, Alphabet::kDistances, kDistanceRootBits,
                  s.tables, kDistanceRootAt)) {
    fail("invalid distances set");
  }
}

void DeflateDecoder::copyStored() {
  State& s = state_;
  std::uint8_t* const window = s.window.data();
  // Whole bytes already in the bit buffer come first.
  while (s.storedLeft > 0 && s.bitCount >= 8 && s.decoded < kOutputLimit) {
    if (s.bitCount < 8 * (s.phantomBytes + 1)) throw DeflateDamage{true, "cut short"};
    window[s.decoded++] = static_cast<std::uint8_t>(s.bits);
    s.bits >>= 8;
    s.bitCount -= 8;
    --s.storedLeft;
  }
  // The buffer's bits above its count are input yet to come: they go stale
  // once the copy takes that input directly.
  if (s.bitCount == 0) s.bits = 0;
  while (s.storedLeft > 0 && s.decoded < kOutputLimit) {
    if (s.inputAt == s.inputFilled && !loadInput()) throw DeflateDamage{true, "cut short"};
    const std::size_t piece = std::min<std::size_t>(
        {s.storedLeft, s.inputFilled - s.inputAt, kOutputLimit - s.decoded});
    std::memcpy(window + s.decoded, input_.data() + s.inputAt, piece);
    s.decoded += piece;
    s.inputAt += static_cast<std::uint32_t>(piece);
    s.storedLeft -= static_cast<std::uint32_t>(piece);
  }
  if (s.storedLeft == 0) s.stage = s.finalBlock ? State::Stage::kEnded : State::Stage::kBlockHeader;
}

// One Huffman block's symbols until its end, the window's limit or (fast)
// the input's margin. The careful form reads the source's last bytes one at
// a time and makes up zeros past them, which cut the data if they are used.
template <bool kCareful>
void DeflateDecoder::decodeHuffman() {
  State& s = state_;
  std::uint8_t* const window = s.window.data();
  std::uint8_t* out = window + s.decoded;
  std::uint8_t* const outEnd = window + kOutputLimit;
  const std::uint8_t* in = input_.data() + s.inputAt;
  const std::uint8_t* const inEnd = input_.data() + s.inputFilled;
  const std::uint8_t* const fastEnd = inEnd - (kCareful ? 0 : kInputMargin);
  Bits bits = s.bits;
  unsigned count = s.bitCount;
  unsigned phantom = s.phantomBytes;
  const std::uint32_t* const tables = s.tables.data();

  const auto refill = [&] {
    if constexpr (kCareful) {
      while (count < kRefilledBits) {
        Bits byte = 0;
        if (in < inEnd) {
          byte = *in++;
        } else {
          ++phantom;
        }
        bits |= byte << count;
        count += 8;
      }
    } else {
      Bits word;
      std::memcpy(&word, in, sizeof word);
      bits |= word << count;
      in += sizeof(Bits) - 1 - (count >> 3);
      count |= kRefilledBits;
    }
  };
  const auto drop = [&](unsigned n) {
    bits >>= n;
    count -= n;
  };
  const auto save = [&] {
    s.decoded = static_cast<std::size_t>(out - window);
    s.inputAt = static_cast<std::uint32_t>(in - input_.data());
    s.bits = bits;
    s.bitCount = count;
    s.phantomBytes = phantom;
  };
  const auto pastEnd = [&] { return kCareful && count < 8 * phantom; };

  // Faults leave the loop first, so that its state can stay in registers.
  const char* fault = nullptr;
  while (out < outEnd) {
    if (!kCareful && in > fastEnd) break;
    refill();
    std::uint32_t e = tables[lowBits(bits, kLiteralRootBits)];
    if (kindOf(e) == kSubtable) {
      drop(kLiteralRootBits);
      e = tables[valueOf(e) + lowBits(bits, extraOf(e))];
    }
    drop(lengthOf(e));
    if (kindOf(e) == kLiteral) {
      if (pastEnd()) break;
      *out++ = static_cast<std::uint8_t>(valueOf(e));
      // A second literal without a refill where the bits left hold its code
      // (always on 64 bits: 41 are left; on 32 bits after a short first code).
      if (!kCareful && (kWordBits == 64 || count >= kLiteralRootBits)) {
        e = tables[lowBits(bits, kLiteralRootBits)];
        if (kindOf(e) != kLiteral) continue;
        drop(lengthOf(e));
        *out++ = static_cast<std::uint8_t>(valueOf(e));
      }
      continue;
    }
    if (kindOf(e) != kBase) {
      if (kindOf(e) == kEndOfBlock && !pastEnd()) {
        s.stage = s.finalBlock ? State::Stage::kEnded : State::Stage::kBlockHeader;
      } else {
        fault = "invalid literal/length code";
      }
      break;
    }
    const unsigned length = valueOf(e) + static_cast<unsigned>(lowBits(bits, extraOf(e)));
    drop(extraOf(e));
    if (kCareful || kWordBits == 32) refill();
    std::uint32_t d = tables[kDistanceRootAt + lowBits(bits, kDistanceRootBits)];
    if (kindOf(d) == kSubtable) {
      drop(kDistanceRootBits);
      d = tables[valueOf(d) + lowBits(bits, extraOf(d))];
    }
    drop(lengthOf(d));
    if (kindOf(d) != kBase) {
      fault = "invalid distance code";
      break;
    }
    if (kCareful || kWordBits == 32) refill();
    const unsigned distance = valueOf(d) + static_cast<unsigned>(lowBits(bits, extraOf(d)));
    drop(extraOf(d));
    if (pastEnd()) break;
    if (distance > static_cast<std::size_t>(out - window)) {
      fault = "invalid distance too far back";
      break;
    }
    copyMatch(out, distance, length);
    out += length;
  }
  save();
  if (pastEnd()) throw DeflateDamage{true, "cut short"};
  if (fault != nullptr) throw DeflateDamage{false, fault};
}

}  // namespace quor
