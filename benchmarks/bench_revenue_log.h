// A large revenue log for the benchmarks of its readers (the totals and the
// report), written as the door writes it, and what it adds up to.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/harness.h"

namespace bench {

struct expected_totals {
  long long sales = 0;
  long long cents = 0;  // the shares in cents
  int months = 0;       // from the first sale's month to the last's
  std::string money() const {
    char text[64];
    snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
    return text;
  }
};

// The order of the log's dates.
enum class log_dates {
  in_time_order,  // as the door writes a log: ~33 years from 1994, some 800 sales a day at 10^7
  out_of_order,   // every line another day of 1994, round and round (a search for each)
};

// Writes a log of `count` sale lines to `path`, in blocks, and returns its
// totals: lines as the door writes them (CR CR LF), with several shares,
// names, codes and levels.
inline expected_totals write_revenue_log(const std::string& path, long count,
                                         log_dates dates = log_dates::out_of_order) {
  using namespace std::chrono;
  static const char* const shares[] = {"$07.50", "$18.75", "$10.00", "$09.75", "$00.00", "$00.05"};
  static const int share_cents[] = {750, 1875, 1000, 975, 0, 5};
  static const char* const names[] = {"JOHN DOE", "MARY-JO SMITH", "THE SYSOP", "A"};
  constexpr long SPAN_DAYS = 12000;
  const sys_days first = sys_days(year(1994) / 1 / 1);
  expected_totals totals;
  totals.months = 12;
  support::write_file(path, "");
  std::string block;
  char line[160];
  for (long i = 0; i < count; ++i) {
    int share = int(i % 6);
    bool ten = share != 1;
    unsigned month = unsigned(i % 12 + 1), day = unsigned(i % 28 + 1);
    int in_year = 1994;
    if (dates == log_dates::in_time_order) {
      year_month_day date(first + days(i * SPAN_DAYS / count));
      month = unsigned(date.month());
      day = unsigned(date.day());
      in_year = int(date.year());
      totals.months = (in_year - 1994) * 12 + int(month);
    }
    snprintf(line, sizeof line, "%02u-%02u-%04d %02ld:%02ld #%.04li %-25s %07ld  %ld  %s  %s\r\r\n",
             month, day, in_year, i % 24, i % 60, i % 10000, names[i % 4], i, i % 3 + 1,
             ten ? "$10.00" : "$25.00", shares[share]);
    block += line;
    totals.sales++;
    totals.cents += share_cents[share];
    if (block.size() > (size_t(1) << 24) || i + 1 == count) {
      support::append_file(path, block);
      block.clear();
    }
  }
  return totals;
}

// Reads the file once, so that the runs timed read it from the page cache.
inline void warm_page_cache(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  static char buffer[1 << 20];
  while (file && fread(buffer, 1, sizeof buffer, file) > 0) {
  }
  if (file) fclose(file);
}

}  // namespace bench
