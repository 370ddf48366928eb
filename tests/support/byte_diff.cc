/*
 * Turns byte strings into readable text and compares them for GoogleTest. Both assertion functions
 * return plain success when the check holds. Only on failure do they build a message, passing the
 * data through block, which escapes it with escape_bytes and lays it out in indented lines.
 */
#include "tests/support/byte_diff.h"

#include <algorithm>
#include <cstdio>

namespace support {

namespace {

// Escaped bytes for a message: a real line break after each \n, and each
// line indented so it stands apart from GoogleTest's own text.
std::string block(std::string_view bytes) {
  std::string out = "    ";
  // Bytes are escaped one at a time so the raw \n can still be seen here. "A\nB" gives `A\n`, a
  // real break, then an indented `B`; a final \n adds no empty line.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += escape_bytes(bytes.substr(i, 1));
    if (bytes[i] == '\n' && i + 1 < bytes.size()) out += "\n    ";
  }
  return out;
}

}  // namespace

std::string as_one_line(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Near the end substr returns fewer than three bytes, so a cut-off line end is copied as it
    // is. "a\r\r\nb" becomes "a b": i skips two bytes here and the loop skips the third.
    if (text.substr(i, 3) == "\r\r\n") {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string escape_bytes(std::string_view bytes) {
  std::string out;
  // Unsigned, so that 0xC3 prints as \xC3; a negative char would be widened to \xFFFFFFC3.
  for (unsigned char c : bytes) {
    switch (c) {
      case 0x1B: out += "\\e"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case 0x01: out += "\\1"; break;
      case 0x07: out += "\\a"; break;
      case 0x08: out += "\\b"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        }
    }
  }
  return out;
}

::testing::AssertionResult bytes_equal(const char* expected_expr, const char* actual_expr,
                                       std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // Stops at the first unequal byte, or at the shorter length when one side is a prefix of the
  // other. With at = 30, the excerpts start at byte 6 and show up to 64 bytes of each side.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // A little context before the difference, and the rest of both sides from there.
  std::size_t from = at > 24 ? at - 24 : 0;
  auto near = [&](std::string_view s) {
    return escape_bytes(s.substr(std::min(from, s.size()), 64));
  };
  return ::testing::AssertionFailure()
         << actual_expr << " differs from " << expected_expr << " at byte " << at << " (lengths "
         << expected.size() << " expected, " << actual.size() << " actual)\n"
         << "  near the difference, from byte " << from << ":\n"
         << "    expected: " << near(expected) << "\n"
         << "    actual:   " << near(actual) << "\n"
         << "  expected (" << expected_expr << "):\n"
         << block(expected) << "\n"
         << "  actual (" << actual_expr << "):\n"
         << block(actual) << "\n";
}

::testing::AssertionResult bytes_contain(const char* haystack_expr, const char* needle_expr,
                                         std::string_view haystack, std::string_view needle) {
  if (haystack.find(needle) != std::string_view::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << haystack_expr << " does not contain " << needle_expr << "\n"
         << "  looked for:\n"
         << block(needle) << "\n"
         << "  in " << haystack.size() << " bytes:\n"
         << block(haystack) << "\n";
}

}  // namespace support
