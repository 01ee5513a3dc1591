// Byte arrays and code units as tests write and show them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "formats/bytes.h"

namespace quor::testing {

inline Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// "0041 00E9 …": what a failed comparison of texts should show.
inline std::string hexUnits(const std::u16string& text) {
  std::string out;
  char piece[8];
  for (char16_t c : text) {
    std::snprintf(piece, sizeof piece, "%s%04X", out.empty() ? "" : " ", unsigned(c));
    out += piece;
  }
  return out;
}

}  // namespace quor::testing
