// The executable's own RT_RCDATA resources, in place or copied out as bytes,
// and the resource name rule: "#" + decimal digits stands for that number.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/bytes.h"
#include "formats/packed_stream.h"
#include "win32/unique_handle.h"

namespace quor::win32 {

// A copy of the RT_RCDATA resource with that id in the neutral language.
// OsError when it is missing or cannot be loaded; IoError "LockResource
// returned NULL".
Bytes resourceBytes(std::int32_t id);
// The same bytes where the loaded image holds them (read-only, valid while
// the executable runs): nothing is copied.
ByteSpan resourceView(std::int32_t id);

// The resource's bytes read from the executable's file, where the image's
// section table places them, instead of through the loaded image: under
// Wine the image's pages stay resident once read, so a payload read
// through them would cost its whole size in memory. Where the file cannot
// be opened again or does not hold the resource's bytes in one section,
// the loaded image's bytes are read instead: more memory, the same bytes.
// OsError when the resource cannot be found or the file cannot be read.
class ResourceFileSource final : public PackedSource {
 public:
  explicit ResourceFileSource(std::int32_t id);
  std::int64_t size() const override { return size_; }
  void readAt(std::int64_t offset, std::uint8_t* destination, std::int32_t length) override;

 private:
  ByteSpan view_;
  ScopedHandle file_;
  std::int64_t start_ = 0;  // the resource's offset in the file
  std::int64_t size_ = 0;
};

// The 16-bit number of a "#" text: each character c adds c - '0' to ten
// times the value so far, unchecked, as the system reads such names.
std::uint16_t resourceNumber(std::u16string_view text);

}  // namespace quor::win32
