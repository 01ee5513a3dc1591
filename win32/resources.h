// The executable's own RT_RCDATA resources, in place or copied out as bytes,
// and the resource name rule: "#" + decimal digits stands for that number.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/bytes.h"

namespace quor::win32 {

// A copy of the RT_RCDATA resource with that id in the neutral language.
// OsError when it is missing or cannot be loaded; IoError "LockResource
// returned NULL".
Bytes resourceBytes(std::int32_t id);
// The same bytes where the loaded image holds them (read-only, valid while
// the executable runs): nothing is copied.
ByteSpan resourceView(std::int32_t id);

// The 16-bit number of a "#" text: each character c adds c - '0' to ten
// times the value so far, unchecked, as the system reads such names.
std::uint16_t resourceNumber(std::u16string_view text);

}  // namespace quor::win32
