// Code lists for the benchmarks: distinct codes of seven characters, each
// line ending CR CR LF as the door leaves a list after any redemption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

constexpr size_t CODE_CHARS = 7;
constexpr size_t LINE_BYTES = CODE_CHARS + 3;  // the code and CR CR LF

// Code number `i` of a list: seven characters of the codes' alphabet. The
// number is scrambled by a multiplication that is one-to-one modulo 2^35
// (32^7), so every code of a list differs from every other.
inline std::string code_at(uint64_t i) {
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  uint64_t x = (i * 0x9E3779B1ull + 0x2545F49ull) & ((uint64_t(1) << 35) - 1);
  std::string code(CODE_CHARS, ' ');
  for (char& c : code) {
    c = alphabet[x & 31];
    x >>= 5;
  }
  return code;
}

// A list of `count` codes. The door writes every kept line this way, so a
// redemption writes the same bytes as a reference that keeps lines as they
// are, and a line count of it is its count of codes.
inline std::string make_list(long count) {
  std::string bytes;
  bytes.reserve(size_t(count) * LINE_BYTES);
  for (long i = 0; i < count; ++i) {
    bytes += code_at(uint64_t(i));
    bytes += "\r\r\n";
  }
  return bytes;
}

// The command line of a benchmark over list sizes: "[--reference PROGRAM]
// [codes...]", the default sizes when none is given. The reference is made
// a whole path, as the programs run in the door's directory. Ends the
// benchmark with `usage` when a size is below 1.
struct list_arguments {
  std::vector<long> sizes;
  std::string reference;  // empty: none
};
inline list_arguments parse_list_arguments(int argc, char** argv, std::vector<long> defaults,
                                           const char* usage) {
  list_arguments out;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--reference" && i + 1 < argc)
      out.reference = argv[++i];
    else
      out.sizes.push_back(atol(argv[i]));
  }
  if (out.sizes.empty()) out.sizes = std::move(defaults);
  for (long size : out.sizes)
    if (size < 1) {
      fprintf(stderr, "usage: %s\n", usage);
      exit(1);
    }
  if (char* whole = out.reference.empty() ? nullptr : realpath(out.reference.c_str(), nullptr)) {
    out.reference = whole;
    free(whole);
  }
  return out;
}

}  // namespace bench
