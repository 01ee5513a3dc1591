#include "formats/seven_bit.h"

#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#define QUOR_HAVE_SSE2_COPY 1
#endif

namespace quor {

namespace {

// Lanes of 16 bits in 32-bit words (the i686 build has no vector registers
// to count on): a unit of 8 bits or more, or, after the XOR with line feeds,
// a zero lane. A borrow may flag the lane above a line feed too, which only
// sends those units the slow way.
constexpr std::uint32_t kAboveSevenBit = 0xFF80FF80u;

bool hasFeed(std::uint32_t w) {
  const std::uint32_t f = w ^ 0x000A000Au;
  return ((f - 0x00010001u) & ~f & 0x80008000u) != 0;
}

// Eight units to their bytes when all are below U+0080 (and none a line
// feed when asked); false, writing nothing, otherwise. The bytes are built
// in registers: a store through char* could alias the text.
bool copyEightPortable(const char16_t* in, char* out, bool stopAtFeed) {
  std::uint32_t w[4];
  std::memcpy(w, in, sizeof w);
  if (((w[0] | w[1] | w[2] | w[3]) & kAboveSevenBit) != 0) return false;
  if (stopAtFeed && (hasFeed(w[0]) || hasFeed(w[1]) || hasFeed(w[2]) || hasFeed(w[3]))) {
    return false;
  }
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(in[i]);
  std::memcpy(out, bytes, sizeof bytes);
  return true;
}

std::size_t copyTail(const char16_t* in, std::size_t done, std::size_t length, char* out,
                     bool stopAtFeed) {
  while (done < length && in[done] < 0x80 && !(stopAtFeed && in[done] == u'\n')) {
    out[done] = static_cast<char>(in[done]);
    ++done;
  }
  return done;
}

std::size_t copyPortable(const char16_t* in, std::size_t length, char* out, bool stopAtFeed) {
  std::size_t done = 0;
  while (length - done >= 8 && copyEightPortable(in + done, out + done, stopAtFeed)) done += 8;
  return copyTail(in, done, length, out, stopAtFeed);
}

#ifdef QUOR_HAVE_SSE2_COPY
// Lanes that stop a run: 8 bits or more, or a line feed when asked.
[[gnu::target("sse2")]] inline __m128i stoppingLanes(__m128i units, bool stopAtFeed) {
  __m128i stop = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
  stop = _mm_cmpeq_epi16(stop, _mm_setzero_si128());  // all ones: may go on
  if (stopAtFeed) stop = _mm_andnot_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(0x0A)), stop);
  return stop;
}

[[gnu::target("sse2")]] std::size_t copySse2(const char16_t* in, std::size_t length, char* out,
                                               bool stopAtFeed) {
  std::size_t done = 0;
  for (; length - done >= 16; done += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 8));
    const __m128i go = _mm_and_si128(stoppingLanes(low, stopAtFeed), stoppingLanes(high, stopAtFeed));
    if (_mm_movemask_epi8(go) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(low, high));
  }
  if (length - done >= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    if (_mm_movemask_epi8(stoppingLanes(units, stopAtFeed)) == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(units, units));
      done += 8;
    }
  }
  return copyTail(in, done, length, out, stopAtFeed);
}
#endif

constexpr SevenBitRunCopier kCopiers[] = {
    {"portable", &copyPortable},
#ifdef QUOR_HAVE_SSE2_COPY
    {"sse2", &copySse2},
#endif
};

SevenBitRunCopy chooseCopy() {
#if defined(__SSE2__)
  return &copySse2;
#elif defined(QUOR_HAVE_SSE2_COPY)
  // Asked of the processor itself: the compiler's own check links a table
  // of every processor it knows (5 KiB of the program).
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) ? &copySse2 : &copyPortable;
#else
  return &copyPortable;
#endif
}

SevenBitRunCopy chosenCopy() {
  static const SevenBitRunCopy copy = chooseCopy();
  return copy;
}

}  // namespace

std::size_t copySevenBitRun(const char16_t* in, std::size_t length, char* out) {
  return chosenCopy()(in, length, out, false);
}

std::size_t copySevenBitLineRun(const char16_t* in, std::size_t length, char* out) {
  return chosenCopy()(in, length, out, true);
}

const SevenBitRunCopier* sevenBitRunCopiers(std::size_t& count) {
  count = sizeof kCopiers / sizeof kCopiers[0];
  return kCopiers;
}

}  // namespace quor
