// Readable bytes for test failures. Door output is full of escape
// sequences, attribute codes and line ends; these show them as text:
//   \e ESC   \r CR   \n LF   \t TAB   \1 attribute-code introducer (0x01)
//   \a BEL   \b backspace   \\ backslash   \xNN any other byte below 0x20
//   or from 0x7F up
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace support {

// The bytes in the notation above.
std::string escape_bytes(std::string_view bytes);

// The door's text with each of its line ends (CR CR LF) as one blank: for
// looking up a message whose lines the door breaks where a word of it (a
// path of the test's own making) happens to fall.
std::string as_one_line(std::string_view text);

// For EXPECT_PRED_FORMAT2: equal bytes, or a message with the first
// difference and both sides escaped, broken into lines after each \n.
::testing::AssertionResult bytes_equal(const char* expected_expr, const char* actual_expr,
                                       std::string_view expected, std::string_view actual);

// For EXPECT_PRED_FORMAT2: `haystack` contains `needle`, or a message with
// both escaped.
::testing::AssertionResult bytes_contain(const char* haystack_expr, const char* needle_expr,
                                         std::string_view haystack, std::string_view needle);

}  // namespace support

#define EXPECT_BYTES_EQ(expected, actual) \
  EXPECT_PRED_FORMAT2(::support::bytes_equal, expected, actual)
#define ASSERT_BYTES_EQ(expected, actual) \
  ASSERT_PRED_FORMAT2(::support::bytes_equal, expected, actual)
#define EXPECT_BYTES_CONTAIN(haystack, needle) \
  EXPECT_PRED_FORMAT2(::support::bytes_contain, haystack, needle)
#define ASSERT_BYTES_CONTAIN(haystack, needle) \
  ASSERT_PRED_FORMAT2(::support::bytes_contain, haystack, needle)
