// Copying runs of 7-bit UTF-16 units as bytes: the common case of every
// UTF-8 encoder here (log records, strings), where a unit below U+0080 is
// its own byte.
#pragma once

#include <cstddef>

namespace quor {

// Copies the leading units of in that are below U+0080 to out, a byte each,
// and returns how many; out has room for length bytes, and nothing past the
// run is written.
std::size_t copySevenBitRun(const char16_t* in, std::size_t length, char* out);
// The same, stopping also at a line feed (layouts that break lines).
std::size_t copySevenBitLineRun(const char16_t* in, std::size_t length, char* out);

// Every way this build can copy (a vector one is chosen when the processor
// has it), for tests that compare them; stopAtFeed selects the line form.
using SevenBitRunCopy = std::size_t (*)(const char16_t* in, std::size_t length, char* out,
                                        bool stopAtFeed);
struct SevenBitRunCopier {
  const char* name;
  SevenBitRunCopy copy;
};
// The portable one first.
const SevenBitRunCopier* sevenBitRunCopiers(std::size_t& count);

}  // namespace quor
