// The revenue log: the line the door writes for each sale, and the reader
// of the log that the totals (menu key *, tolldoor-codes total) and the
// sysop's report share.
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

#include "runtime/platform.h"
#include "store/revenue_sum.h"

// ---- Writing ----------------------------------------------------------------

// The sysop's share of a call: (100 - percent) x price / 100, worked out in
// extended precision from the settings' float values.
long double sale_share(float percent, float price);
// The money field of the revenue log: "$" and the share rounded to two
// decimals, with a leading 0 when that has one dollar digit ("$07.50",
// "$18.75"), so the dollars stand in two columns.
std::string share_money_text(long double share);

// One sale as its line tells it.
struct revenue_sale {
  plat_local_time when;          // the moment of the sale (local time)
  int caller_number;             // the caller's user number
  std::string_view caller_name;  // as the host knows him
  std::string_view code;         // the code sold
  int level;                     // the number of the level entry granted
  float price;                   // 10.0 or 25.0
  float percent;                 // the percentage the settings keep back for the service
};

// The sale's line, ending "\r\n" (a text stream writes CR CR LF):
//   03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50
std::string revenue_line_of(const revenue_sale& sale);

// A line of the door's layout taken apart (the tests hold written logs to
// it): the fields as they stand, the name without its padding.
struct revenue_entry {
  std::string date;  // "03-15-1994"
  std::string time;  // "14:05"
  int caller_number = 0;
  std::string caller_name;
  std::string code;
  int level = 0;
  std::string price;  // "$10.00"
  std::string share;  // "$07.50"
};

// True when `line` (without its line end, CRs dropped) is a line of the
// door's layout, then taken apart into `entry`.
bool parse_revenue_line(std::string_view line, revenue_entry& entry);

// ---- Reading ----------------------------------------------------------------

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
