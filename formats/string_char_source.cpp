#include "formats/string_char_source.h"

#include "runtime/failures.h"

namespace quor {

char16_t StringCharSource::read() {
  if (next_ == text_.size()) throw EndOfDataError(u"StringCharSource empty on read()");
  return text_[next_++];
}

}  // namespace quor
