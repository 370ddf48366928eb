// What a reading of the revenue log adds up, and how it tells a reader of
// each sale: shared by the log's reader (revenue_log.h) and the inline
// scanning of its lines (revenue_lines.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// stretch are read by its own revenue_whole_lines (store/revenue_lines.h), every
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
