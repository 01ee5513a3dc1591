/*
 * Checks the routines that copy the leading 7-bit units of UTF-16 text into bytes and return how
 * many they copied. Every routine in the list is held against the plain loop in expectedRun, over
 * lengths 0 to 48 and each place for the unit that ends the run.
 */
#include "formats/seven_bit.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

// What any copier must do, written the obvious way.
std::size_t expectedRun(const std::u16string& text, bool stopAtFeed) {
  std::size_t run = 0;
  while (run < text.size() && text[run] < 0x80 && !(stopAtFeed && text[run] == u'\n')) ++run;
  return run;
}

// Every copier, every length up to three vector blocks, and one stopping
// unit at every place: the block steps must neither skip nor overrun it.
TEST(SevenBitRun, EveryCopierStopsAtTheFirstUnitThatEndsTheRun) {
  // 0x0100, 0x010A and 0xFF0A have low bytes under 0x80, so a test made after narrowing would miss
  // them, and 0xD800 and 0xFFFF are negative as signed 16-bit values.
  const char16_t stoppers[] = {0x80, 0xFF, 0x100, 0x7FF, 0xD800, 0xFFFF, u'\n', 0x010A, 0xFF0A};
  std::size_t count = 0;
  const SevenBitRunCopier* copiers = sevenBitRunCopiers(count);
  for (std::size_t c = 0; c < count; ++c) {
    for (bool lines : {false, true}) {
      for (std::size_t length = 0; length <= 48; ++length) {
        // at == length leaves the text without a stopper.
        for (std::size_t at = 0; at <= length; ++at) {
          for (char16_t stopper : stoppers) {
            std::u16string text;
            for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(u' ' + i % 90);
            if (at < length) text[at] = stopper;
            // The filler stays below 0x50, so 0x7F marks bytes not written, including one beyond
            // length.
            std::string out(length + 1, '\x7F');
            const std::size_t run = copiers[c].copy(text.data(), length, out.data(), lines);
            const std::size_t expected = expectedRun(text, lines);
            ASSERT_EQ(run, expected) << copiers[c].name << " lines=" << lines << " length="
                                     << length << " at=" << at << " unit=" << int(stopper);
            for (std::size_t i = 0; i < run; ++i) ASSERT_EQ(out[i], static_cast<char>(text[i]));
            for (std::size_t i = run; i <= length; ++i) {
              ASSERT_EQ(out[i], '\x7F') << copiers[c].name << " wrote past the run at " << i;
            }
          }
        }
      }
    }
  }
}

TEST(SevenBitRun, ALineFeedEndsOnlyTheLineForm) {
  const std::u16string text = u"first line\nsecond";
  std::string out(text.size(), '\0');
  EXPECT_EQ(copySevenBitRun(text.data(), text.size(), out.data()), text.size());
  EXPECT_EQ(out, "first line\nsecond");
  EXPECT_EQ(copySevenBitLineRun(text.data(), text.size(), out.data()), 10u);
}

}  // namespace
}  // namespace quor
