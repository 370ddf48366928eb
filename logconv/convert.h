// The revenue log's two line layouts and the conversion from the older one.
//
// Both start with the date and time in 16 characters, "MM-DD-YYYY HH:MM".
// The older layout goes on with a blank and the caller's name; the current
// one puts the user-number field, a blank, "#" and four digits, in between:
//   old:     03-15-1994 14:05 JOHN DOE ...
//   current: 03-15-1994 14:05 #0012 JOHN DOE ...
// A converted line matches a line the door writes now character for
// character. (The door's totals and report read no fixed column: the share
// after a line's last "$", the date at its start and the price before the
// share.) The converter does not know who made an old sale and writes the
// number 0000.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Width of the date and time that open every line.
constexpr size_t LOG_TIME_WIDTH = 16;

// What is inserted after the date and time of an old line.
constexpr std::string_view LOG_UNKNOWN_NUMBER = " #0000";

struct log_conversion {
  std::string text;        // the converted log, LF line ends
  size_t lines_converted;  // lines that got the user-number field
};

// True when `line` (without its line end) already carries the user-number
// field: a blank, "#" and four digits right after the date and time.
bool log_line_has_number(std::string_view line);

// Converts the text of a revenue log (as a text stream reads it, LF line
// ends) line by line. A line of at least 17 characters without the field
// gets LOG_UNKNOWN_NUMBER after its first 16; every other line (one that has
// the field, a shorter one, an empty one) is copied as it is. The rest of
// each line, however long, is copied unchanged, and a last line without a
// line end keeps having none.
log_conversion convert_log(std::string_view text);
