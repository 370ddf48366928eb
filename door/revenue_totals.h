// The sysop's revenue totals (menu key *): how many sales the revenue log
// holds and how much money the sysop made from them.
//
// The revenue log has one line per sale; the sysop's share is the money
// field at the end of the line, after the line's last "$":
//   03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50
// Each line is read on its own and summed while reading, in 64-bit
// integers, so neither the length of the log nor a line of another layout
// (a two-digit level, a line from another program) upsets the totals of the
// other lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/settings.h"
#include "runtime/platform.h"

struct revenue_sum {
  int64_t sales = 0;    // lines that are not empty
  int64_t dollars = 0;  // whole dollars of the shares (cents carried in by revenue_finish)
  int64_t cents = 0;    // cents of the shares; 0-99 once finished
};

// A line that the totals count as a sale, as they read it, for a reader
// that sorts the sales (the sysop's report): it reads the log through the
// totals' own reader, so that the two can never disagree.
struct revenue_line {
  const char* text;  // the line without its LF; CRs may still stand in it
  // Its length; 0 for a line longer than REVENUE_TEXT_LIMIT, whose text
  // would not come whole wherever the log's blocks end (no sale of the
  // door's layout is that long).
  uint32_t length;
  uint32_t dollar;  // the offset of its last "$", where the share begins; length when none
  int64_t dollars;  // the share as the totals add it: dollars
  int64_t cents;    // and cents, 0-99
};
constexpr size_t REVENUE_TEXT_LIMIT = 4096;

struct revenue_scanner;
// How a reader that sorts the sales is told of them: the whole lines of a
// stretch are read by its own revenue_whole_lines (revenue_lines.h), every
// other line that is a sale is handed to each_sale.
using revenue_whole_lines_fn = const char* (*)(revenue_scanner& scanner, const char* p,
                                               const char* end);
using revenue_line_fn = void (*)(void* context, const revenue_line& line);

// Reads a log's bytes as they come, in pieces of any size, by the rules of
// a text stream: a CR is no character (CR LF and CR CR LF end a line like
// LF), and a Ctrl-Z byte (0x1A) ends the log.
struct revenue_scanner {
  revenue_sum sum;
  bool ended = false;   // Ctrl-Z seen: the rest is not part of the log
  std::string partial;  // a line whose end has not come yet (kept short, see the .cc)
  // The reader told of every sale, when there is one (else both are null).
  revenue_whole_lines_fn whole_lines = nullptr;
  revenue_line_fn each_sale = nullptr;
  void* context = nullptr;  // the reader's own, for both
};

// Adds one line (without its LF) to the sum. A line holding nothing but
// blanks and control bytes is no sale. The share is the text after the
// line's last "$": dollars up to a ".", then the cents (one digit counts
// as tens of cents); a line without "$" is a sale of no money.
void revenue_add_line(revenue_sum& sum, std::string_view line);

void revenue_feed(revenue_scanner& scanner, std::string_view bytes);
// Adds a last line that has no line end and carries whole dollars out of
// the cents; returns the totals.
revenue_sum revenue_finish(revenue_scanner& scanner);

// Reads the log file at `path` into the scanner, in large blocks, and
// finishes it (scanner.sum then holds the totals). The log is read without a
// lock: every sale is appended as one whole line by one write, and what is
// appended after the reading began is left for the next reading. False when
// it cannot be opened or read, *error (may be null) saying why.
bool read_revenue_log(std::string_view path, revenue_scanner& scanner, plat_error* error);

// Totals of the log file at `path`, as read_revenue_log reads them.
bool total_revenue_log(std::string_view path, revenue_sum& sum, plat_error* error);

// Menu key *: shows the two figures of the log at revenue_log_path, or the
// #101 error when it cannot be read, then pauses. Below level 90 it does
// nothing.
void revenue_totals(const door_settings& settings);
