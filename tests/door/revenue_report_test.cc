#include "door/revenue_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/door/door_fixture.h"
#include "tests/support/files.h"

namespace {

using namespace support;

// A sale's line as the door writes it, CR CR LF, from "MM-DD-YYYY".
std::string sale(const char* date, const char* price, const char* share,
                 const char* name = "JOHN DOE") {
  char line[200];
  std::snprintf(line, sizeof line, "%s 14:05 #0012 %-25s ABC1234  2  %s  %s\r\r\n", date, name,
                price, share);
  return line;
}

// The same in the older layout, without the user-number field.
std::string old_sale(const char* date, const char* price, const char* share) {
  char line[200];
  std::snprintf(line, sizeof line, "%s 14:05 %-25s ABC1234  2  %s  %s\r\r\n", date, "JANE ROE",
                price, share);
  return line;
}

revenue_report_data read_log(std::string_view log) {
  revenue_report_data data;
  revenue_scanner scanner = report_scanner(data);
  revenue_feed(scanner, log);
  revenue_finish(scanner);
  return data;
}

int32_t day(const char* iso) {
  int32_t d = 0;
  EXPECT_TRUE(parse_iso_date(iso, d)) << iso;
  return d;
}

// Months with no sale and sales of both prices; a line from another program,
// a month 13 and a price of $15 are skipped with their money; a line of the
// old layout and a CR inside a name are read as sales; a blank line is no
// line at all. Today 2026-12-15: the 30 days are 2026-11-16 to 2026-12-15.
const std::string MIXED_LOG =
    sale("09-02-2026", "$10.00", "$07.50") + sale("09-02-2026", "$10.00", "$07.50") +
    sale("09-14-2026", "$10.00", "$07.50") + sale("09-20-2026", "$25.00", "$18.75") +
    "a line from another program $5.00\r\r\n" + old_sale("11-15-2026", "$25.00", "$18.75") +
    sale("11-16-2026", "$10.00", "$07.50") + "\r\n" + sale("12-01-2026", "$25.00", "$09.75") +
    sale("12-03-2026", "$10.00", "$07.50", "JOHN\rDOE") + sale("13-01-2026", "$10.00", "$07.50") +
    sale("12-05-2026", "$15.00", "$07.50");

// 40 blocks for the 3 sales of the largest period; 1 sale is 40/3 blocks,
// 13 and three eighths.
const std::string FULL = "████████████████████████████████████████";
const std::string THIRD = "█████████████▍";

// The mixed log's lists and skipped lines as text, whatever its periods.
const std::string MIXED_PACE =
    "\n"
    "price codes left sales last 30 days  runs out\n"
    "$10           12                  2  2027-06-13\n"
    "$25            0                  1  2026-12-15\n"
    "\n"
    "skipped lines: 3 (no date and price of a sale; money in them 20.00)\n";

struct report_case {
  const char* name;
  std::string log;
  report_options options;
  const char* today;
  long codes_left[REPORT_PRICES];
  std::string expected;
};

const report_case report_cases[] = {
    {"text: months without a sale, both prices, skipped lines",
     MIXED_LOG,
     {},
     "2026-12-15",
     {12, 0},
     "period     price   sales        money\n"
     "2026-09    $10         3        22.50  " +
         FULL +
         "\n"
         "2026-09    $25         1        18.75  " +
         THIRD +
         "\n"
         "2026-10    $10         0         0.00\n"
         "2026-10    $25         0         0.00\n"
         "2026-11    $10         1         7.50  " +
         THIRD +
         "\n"
         "2026-11    $25         1        18.75  " +
         THIRD +
         "\n"
         "2026-12    $10         1         7.50  " +
         THIRD +
         "\n"
         "2026-12    $25         1         9.75  " +
         THIRD + "\n" + MIXED_PACE},
    {"ASCII bars: whole # only",
     MIXED_LOG,
     {.by = BY_MONTH,
      .format = REPORT_ASCII,
      .since = day("2026-09-01"),
      .until = day("2026-09-30")},
     "2026-12-15",
     {12, 0},
     "period     price   sales        money\n"
     "2026-09    $10         3        22.50  ########################################\n"
     "2026-09    $25         1        18.75  #############\n" +
         MIXED_PACE},
    {"CSV",
     MIXED_LOG,
     {.by = BY_MONTH, .format = REPORT_CSV},
     "2026-12-15",
     {12, 0},
     "period,price,sales,money\n"
     "2026-09,10,3,22.50\n"
     "2026-09,25,1,18.75\n"
     "2026-10,10,0,0.00\n"
     "2026-10,25,0,0.00\n"
     "2026-11,10,1,7.50\n"
     "2026-11,25,1,18.75\n"
     "2026-12,10,1,7.50\n"
     "2026-12,25,1,9.75\n"
     "\n"
     "price,codes_left,sales_last_30_days,runs_out\n"
     "10,12,2,2027-06-13\n"
     "25,0,1,2026-12-15\n"
     "\n"
     "skipped_lines,skipped_money\n"
     "3,20.00\n"},
    {"JSON",
     MIXED_LOG,
     {.by = BY_MONTH, .format = REPORT_JSON, .since = day("2026-11-20")},
     "2026-12-15",
     {12, 0},
     "{\n"
     "  \"periods\": [\n"
     "    {\"period\": \"2026-11\", \"price\": 10, \"sales\": 0, \"money\": \"0.00\"},\n"
     "    {\"period\": \"2026-11\", \"price\": 25, \"sales\": 0, \"money\": \"0.00\"},\n"
     "    {\"period\": \"2026-12\", \"price\": 10, \"sales\": 1, \"money\": \"7.50\"},\n"
     "    {\"period\": \"2026-12\", \"price\": 25, \"sales\": 1, \"money\": \"9.75\"}\n"
     "  ],\n"
     "  \"lists\": [\n"
     "    {\"price\": 10, \"codes_left\": 12, \"sales_last_30_days\": 2, \"runs_out\": "
     "\"2027-06-13\"},\n"
     "    {\"price\": 25, \"codes_left\": 0, \"sales_last_30_days\": 1, \"runs_out\": "
     "\"2026-12-15\"}\n"
     "  ],\n"
     "  \"skipped_lines\": 3,\n"
     "  \"skipped_money\": \"20.00\"\n"
     "}\n"},
    // ISO weeks: 2020-12-31 lies in 2020-W53, 2021-01-04 starts 2021-W01,
    // 2024-12-30 lies in 2025-W01.
    {"ISO weeks across the turn of a year",
     sale("12-31-2020", "$10.00", "$07.50") + sale("01-04-2021", "$25.00", "$18.75"),
     {.by = BY_WEEK, .format = REPORT_CSV},
     "2021-01-04",
     {1, 5},
     "period,price,sales,money\n"
     "2020-W53,10,1,7.50\n"
     "2020-W53,25,0,0.00\n"
     "2021-W01,10,0,0.00\n"
     "2021-W01,25,1,18.75\n"
     "\n"
     "price,codes_left,sales_last_30_days,runs_out\n"
     "10,1,1,2021-02-03\n"
     "25,5,1,2021-06-03\n"
     "\n"
     "skipped_lines,skipped_money\n"
     "0,0.00\n"},
    // 2026 begins on a Thursday, so its week 1 begins on 2025-12-29.
    {"the last days of a year in week 1 of the next",
     sale("12-29-2025", "$25.00", "$18.75"),
     {.by = BY_WEEK, .format = REPORT_CSV},
     "2026-01-03",
     {0, 2},
     "period,price,sales,money\n"
     "2026-W01,10,0,0.00\n"
     "2026-W01,25,1,18.75\n"
     "\n"
     "price,codes_left,sales_last_30_days,runs_out\n"
     "10,0,0,\n"
     "25,2,1,2026-03-04\n"
     "\n"
     "skipped_lines,skipped_money\n"
     "0,0.00\n"},
    {"a week of the next ISO year; --since within a week counts from that day",
     sale("12-28-2024", "$10.00", "$07.50") + sale("12-30-2024", "$10.00", "$07.50") +
         sale("01-02-2025", "$10.00", "$07.50"),
     {.by = BY_WEEK, .format = REPORT_CSV, .since = day("2024-12-29")},
     "2025-06-01",
     {3, 3},
     "period,price,sales,money\n"
     "2024-W52,10,0,0.00\n"
     "2024-W52,25,0,0.00\n"
     "2025-W01,10,2,15.00\n"
     "2025-W01,25,0,0.00\n"
     "\n"
     "price,codes_left,sales_last_30_days,runs_out\n"
     "10,3,0,\n"
     "25,3,0,\n"
     "\n"
     "skipped_lines,skipped_money\n"
     "0,0.00\n"},
    {"days, bounded on both sides, days without a sale among them",
     old_sale("02-27-2024", "$25.00", "$18.75") + old_sale("02-29-2024", "$25.00", "$18.75") +
         sale("03-02-2024", "$10.00", "$07.50"),
     {.by = BY_DAY, .format = REPORT_CSV, .since = day("2024-02-28"), .until = day("2024-03-01")},
     "2024-03-02",
     {0, 7},
     "period,price,sales,money\n"
     "2024-02-28,10,0,0.00\n"
     "2024-02-28,25,0,0.00\n"
     "2024-02-29,10,0,0.00\n"
     "2024-02-29,25,1,18.75\n"
     "2024-03-01,10,0,0.00\n"
     "2024-03-01,25,0,0.00\n"
     "\n"
     "price,codes_left,sales_last_30_days,runs_out\n"
     "10,0,1,2024-03-02\n"
     "25,7,2,2024-06-15\n"
     "\n"
     "skipped_lines,skipped_money\n"
     "0,0.00\n"},
    {"an empty log: no periods, no pace",
     "",
     {},
     "2026-12-15",
     {20, 20},
     "period     price   sales        money\n"
     "(no sales)\n"
     "\n"
     "price codes left sales last 30 days  runs out\n"
     "$10           20                  0  no sales in 30 days\n"
     "$25           20                  0  no sales in 30 days\n"
     "\n"
     "skipped lines: 0 (no date and price of a sale; money in them 0.00)\n"},
    {"an empty log in JSON",
     "",
     {.format = REPORT_JSON},
     "2026-12-15",
     {20, 0},
     "{\n"
     "  \"periods\": [],\n"
     "  \"lists\": [\n"
     "    {\"price\": 10, \"codes_left\": 20, \"sales_last_30_days\": 0, \"runs_out\": null},\n"
     "    {\"price\": 25, \"codes_left\": 0, \"sales_last_30_days\": 0, \"runs_out\": null}\n"
     "  ],\n"
     "  \"skipped_lines\": 0,\n"
     "  \"skipped_money\": \"0.00\"\n"
     "}\n"},
};

TEST(RevenueReport, FormatsOfSmallLogs) {
  for (const report_case& c : report_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_BYTES_EQ(c.expected,
                    render_report(read_log(c.log), c.options, day(c.today), c.codes_left));
  }
}

// The report reads what it reads wherever the log's blocks end, also for
// a dated line too long to be kept whole across two blocks (skipped
// always).
TEST(RevenueReport, SameReportWhereverTheBlocksEnd) {
  const report_case& c = report_cases[2];  // the CSV of the mixed log
  const std::string log = c.log + "06-06-2026" + std::string(5000, ' ') + "$10.00  $07.50\r\r\n" +
                          sale("12-07-2026", "$25.00", "$18.75");
  const std::string whole = render_report(read_log(log), c.options, day(c.today), c.codes_left);
  EXPECT_NE(std::string::npos, whole.find("\n4,27.50\n")) << whole;  // the long line skipped
  for (size_t piece : {size_t(1), size_t(8), size_t(63), size_t(100), size_t(4097), size_t(5003)}) {
    SCOPED_TRACE(piece);
    revenue_report_data data;
    revenue_scanner scanner = report_scanner(data);
    for (size_t at = 0; at < log.size(); at += piece)
      revenue_feed(scanner, std::string_view(log).substr(at, piece));
    revenue_finish(scanner);
    EXPECT_BYTES_EQ(whole, render_report(data, c.options, day(c.today), c.codes_left));
  }
}

TEST(RevenueReport, DatesOfTheOptions) {
  struct date_case {
    const char* text;
    bool valid;
  } cases[] = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"2026-13-01", false}, {"2026-1-01", false},
      {"0000-01-01", false}, {"2026-11-2x", false}, {"9999-12-31", true},
  };
  for (const date_case& c : cases) {
    int32_t d;
    EXPECT_EQ(c.valid, parse_iso_date(c.text, d)) << c.text;
  }
  EXPECT_EQ(0, day("1970-01-01"));
  EXPECT_EQ(20407, day("2025-11-15"));
}

using RevenueReportClock = RuntimeTest;

// Today comes from the wall clock, the tests' seam.
TEST_F(RevenueReportClock, TodayIsTheWallClocksLocalDate) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  const int64_t saved_wall = fixture::wall_base;
  fixture::wall_base = 1763640000;  // 2025-11-20 12:00 UTC
  fixture::now_ms = 0;
  EXPECT_EQ(day("2025-11-20"), today_day_number());
  setenv("TZ", "XXX-13", 1);  // thirteen hours east: the next day already
  tzset();
  EXPECT_EQ(day("2025-11-21"), today_day_number());
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  fixture::wall_base = saved_wall;
}

// What the CSV report of all time adds up to: its sales, its money in
// cents, and its skipped lines and their money.
struct csv_sums {
  long long sales = 0, cents = 0, skipped = 0, skipped_cents = 0;
};

long long cents_of(const std::string& money) {
  size_t point = money.find('.');
  return std::atoll(money.substr(0, point).c_str()) * 100 +
         std::atoll(money.substr(point + 1).c_str());
}

csv_sums sums_of_csv(const std::string& csv) {
  csv_sums sums;
  size_t section = 0;
  size_t at = 0;
  while (at < csv.size()) {
    size_t end = csv.find('\n', at);
    std::string line = csv.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      ++section;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(line[0]))) continue;  // a header
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (section == 0) {
      sums.sales += std::atoll(fields[2].c_str());
      sums.cents += cents_of(fields[3]);
    } else if (section == 2) {
      sums.skipped += std::atoll(fields[0].c_str());
      sums.skipped_cents += cents_of(fields[1]);
    }
  }
  return sums;
}

class RevenueReportAgreement : public DoorTest {
 protected:
  // The report of all time against the totals of the same file: the money
  // of its periods and of its skipped lines is the totals' money, and its
  // sales and skipped lines are the totals' count.
  void expect_agreement(const std::string& log) {
    write("tolldoor.log", log);
    revenue_sum totals;
    ASSERT_TRUE(total_revenue_log("tolldoor.log", totals, DISCARD_ERROR));
    revenue_report_data data;
    revenue_scanner scanner = report_scanner(data);
    ASSERT_TRUE(read_revenue_log("tolldoor.log", scanner, DISCARD_ERROR));
    const long codes_left[REPORT_PRICES] = {0, 0};
    for (report_period by : {BY_MONTH, BY_WEEK}) {
      report_options options;
      options.by = by;
      options.format = REPORT_CSV;
      csv_sums sums = sums_of_csv(render_report(data, options, 0, codes_left));
      EXPECT_EQ(totals.sales, sums.sales + sums.skipped);
      EXPECT_EQ(totals.dollars * 100 + totals.cents, sums.cents + sums.skipped_cents);
    }
  }
};

TEST_F(RevenueReportAgreement, OnTheTotalsFuzzCorpus) {
  const std::string corpus = std::string(TOLLDOOR_SOURCE_DIR) + "/fuzz/corpus/revenue_totals_fuzz";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().string());
    std::string bytes = read_file(entry.path().string());
    ASSERT_GE(bytes.size(), 2u);
    expect_agreement(bytes.substr(2));  // after the fuzz input's two piece sizes
    ++files;
  }
  EXPECT_GT(files, 0) << "no corpus in " << corpus;
}

// Logs mixed from the lines that decide a reading: sales of both layouts
// and prices, lines of other prices and dates, CRs, long lines, money of
// odd shapes, blank lines.
TEST_F(RevenueReportAgreement, OnMixedLogs) {
  const std::string pieces[] = {
      sale("03-15-1994", "$10.00", "$07.50"),
      sale("03-15-1994", "$25.00", "$18.75"),
      old_sale("04-01-1994", "$10.00", "$07.50"),
      sale("02-30-1994", "$10.00", "$07.50"),
      sale("12-31-1999", "$15.00", "$07.50"),
      sale("01-01-2000", "$25.00", "$1\r8.7\r5"),
      "05-05-1995 no price $3.10\r\r\n",
      "$5\n",
      "\r\n",
      "   \t\r\n",
      std::string(5000, 'x') + " $02.25\r\r\n",
      "06-06-1996" + std::string(5000, ' ') + "$10.00  $07.50\r\r\n",
      "07-07-1997 14:05 #0001 A  ABC1234  2  $10.00  $\r\n",
      "08-08-1998 14:05 #0001 A  ABC1234  2  $25.00  $99999999999999999999.99\r\n",
  };
  std::mt19937 random(33);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string log;
    size_t lines = random() % 60;
    for (size_t i = 0; i < lines; ++i) log += pieces[random() % std::size(pieces)];
    if (random() % 4 == 0) log += "\x1a" + pieces[0];
    expect_agreement(log);
  }
}

}  // namespace
