// The byte array every decoder and writer exchanges: owned, contiguous;
// and a view of bytes someone else owns (a resource in the loaded image).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quor {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

}  // namespace quor
