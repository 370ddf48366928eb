// The sysop's report of the revenue log (tolldoor-codes report): the sales
// and the money of each month, ISO week or day, for each price, and for each
// code list the codes left, the sales of the last 30 days and the day the
// list runs out at that pace.
//
// The log is read by the totals' own reader (store/revenue_log.h): each line
// the totals count as a sale is sorted here by the date at its start and the
// price before its share:
//   03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50
// The date is MM-DD-YYYY and a blank; the price is the "$" field before the
// share, $10.00 or $25.00, and a blank. Nothing else of the line is read, so
// a line of the older layout without the user-number field ("#0012"), which
// the log converter brings up to date, is read just the same. A line the
// totals count that has no such date or price is skipped: counted, with its
// money, apart, so that over all time the sales plus the skipped lines are
// the totals' count and the money of both is the totals' money.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/revenue_log.h"
#include "runtime/platform.h"

// Days are counted from 1 January 1970 (day 0), in the proleptic Gregorian
// calendar.
int32_t day_number(int year, int month, int day);
// The day of "YYYY-MM-DD" (a real date of years 0001-9999); false otherwise.
bool parse_iso_date(std::string_view text, int32_t& day);
// Today by the wall clock (platform.wall_seconds, the tests' seam), in the
// local time the door writes the log's dates in.
int32_t today_day_number();

constexpr int REPORT_PRICES = 2;          // index 0: the $10 list, 1: the $25 list
constexpr int REPORT_PRICE[] = {10, 25};  // the price of each index
constexpr int32_t REPORT_PACE_DAYS = 30;  // the window of the pace a list runs out at

// The sales of one day, by price; a revenue_sum's sales and money each.
struct day_sales {
  revenue_sum by_price[REPORT_PRICES];
};

// The sales of one year, by the month and the day of the month the log
// gives them (the days a month lacks stay empty): a line's place is found
// from its date without a search.
struct year_sales {
  day_sales by_date[12][31];
};

// What the report reads out of a log.
struct revenue_report_data {
  std::map<int, std::unique_ptr<year_sales>> years;  // the years with a sale
  revenue_sum skipped;  // lines the totals count that are no sale of a date and price
  // Dates met before as their lines have them (the first ten bytes), each
  // with its day, in a table by a hash of the date, so that a line of a
  // date met before finds its day without reading the date again.
  struct known_date {
    uint64_t head = 0;
    uint16_t tail = 0;
    day_sales* day = nullptr;
  };
  static constexpr int KNOWN_DATE_BITS = 10;
  known_date known[1 << KNOWN_DATE_BITS];
  known_date last;  // the date of the line before, looked at first: a log is runs of one day
  // The year of the last date read, at hand for the next.
  int last_year = 0;
  year_sales* last_year_sales = nullptr;
};

// A scanner that feeds `data` as it reads.
revenue_scanner report_scanner(revenue_report_data& data);

enum report_period : uint8_t { BY_MONTH, BY_WEEK, BY_DAY };
enum report_format : uint8_t {
  REPORT_TEXT,   // for a terminal, with bars of UTF-8 blocks
  REPORT_ASCII,  // the same with bars of "#"
  REPORT_CSV,
  REPORT_JSON,
};

struct report_options {
  report_period by = BY_MONTH;
  report_format format = REPORT_TEXT;
  int32_t since = INT32_MIN;  // the first day reported (--since)
  int32_t until = INT32_MAX;  // the last day reported (--until)
};

// The report in the chosen format, for `today` and the codes left in the
// $10 and the $25 list. The periods run from the first to the last day
// reported (--since and --until where given, else the first and the last
// sale), months or weeks without a sale among them, each with both prices.
std::string render_report(const revenue_report_data& data, const report_options& options,
                          int32_t today, const long codes_left[REPORT_PRICES]);
