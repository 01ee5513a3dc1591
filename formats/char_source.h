// A source of UTF-16 units: the streaming decoders over a QuorBuffer and the
// string source both offer it, and the XML reader pulls from it.
#pragma once

#include <memory>
#include <string_view>

namespace quor {

class CharSource {
 public:
  virtual ~CharSource() = default;
  // The next UTF-16 unit. The end of the input is signalled by letting the
  // buffer's EndOfDataError through; malformed input is a FormatError.
  virtual char16_t read() = 0;
  virtual bool canSwitchEncoding() const { return false; }
  // The source to read the rest of the input with, or nullptr to keep this one.
  virtual std::unique_ptr<CharSource> switchEncoding(std::u16string_view /*name*/) {
    return nullptr;
  }
  // The source this one now hands every read to (an autodetecting decoder
  // once detection has chosen), handed over so that the caller can read from
  // it directly and drop this one; nullptr while there is none.
  virtual std::unique_ptr<CharSource> takeDelegate() { return nullptr; }
};

}  // namespace quor
