// How a benchmark tells what a program produced from what it was meant to:
// the sizes and the first difference, both sides shown readably.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "tests/support/byte_diff.h"

namespace bench {

// Empty when `got` equals `expected`; otherwise the sizes and the first
// difference, for example: 9 bytes where 10 were meant, first difference at
// byte 4: "\r\n" where "X\r\n" was meant.
inline std::string difference(std::string_view expected, std::string_view got) {
  if (got == expected) return "";
  size_t common = std::min(expected.size(), got.size());
  auto differs = std::mismatch(got.begin(), got.begin() + long(common), expected.begin()).first;
  size_t at = size_t(differs - got.begin());
  return std::to_string(got.size()) + " bytes where " + std::to_string(expected.size()) +
         " were meant, first difference at byte " + std::to_string(at) + ": \"" +
         support::escape_bytes(got.substr(at, 20)) + "\" where \"" +
         support::escape_bytes(expected.substr(at, 20)) + "\" was meant";
}

}  // namespace bench
