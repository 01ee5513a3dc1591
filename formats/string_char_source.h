// A CharSource over a string it owns: the text's units one by one, then the
// end of data. It never switches encoding.
#pragma once

#include <cstddef>
#include <string>

#include "formats/char_source.h"

namespace quor {

class StringCharSource final : public CharSource {
 public:
  explicit StringCharSource(std::u16string text) : text_(std::move(text)) {}
  // EndOfDataError once every unit has been read.
  char16_t read() override;

 private:
  std::u16string text_;
  std::size_t next_ = 0;
};

}  // namespace quor
