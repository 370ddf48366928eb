#include "door/revenue_totals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/door/sysop_fixture.h"

namespace {

using namespace support;

// A revenue-log line as the door writes it at a sale, with CR CR LF.
std::string log_line(const char* money, const char* level = "2", const char* price = "$10.00") {
  char line[160];
  snprintf(line, sizeof line, "03-15-1994 14:05 #0012 %-25s ABC1234  %s  %s  %s\r\r\n", "JOHN DOE",
           level, price, money);
  return line;
}

struct totals_case {
  const char* name;
  std::string log;
  revenue_sum expected;  // sales, dollars, cents
};

const totals_case totals_cases[] = {
    {"two sales, padded and plain share",
     log_line("$07.50") + log_line("$18.75", "3", "$25.00"),
     {2, 26, 25}},
    {"five cents", log_line("$00.05"), {1, 0, 5}},
    {"empty log", "", {0, 0, 0}},
    // Lines of another length no longer throw the next lines out of step.
    {"two-digit level between two sales",
     log_line("$07.50") + log_line("$07.50", "12") + log_line("$07.50"),
     {3, 22, 50}},
    {"a longer share", log_line("$123.45"), {1, 123, 45}},
    {"blank and empty lines are no sales", "\r\n" + log_line("$07.50") + "   \r\n\n", {1, 7, 50}},
    {"LF line ends", "a $01.10\nb $02.20\n", {2, 3, 30}},
    {"last line without a line end", "a $01.10\r\nb $02.20", {2, 3, 30}},
    {"Ctrl-Z ends the log", log_line("$07.50") + "\x1a" + log_line("$07.50"), {1, 7, 50}},
    {"the last $ of the line counts", "paid $99.99 share $01.00\n", {1, 1, 0}},
    {"a line without $ is a sale of nothing", "a line from another program\n", {1, 0, 0}},
    {"one cent digit is tens of cents", "a $7.5\n", {1, 7, 50}},
    {"no cents", "a $7\n", {1, 7, 0}},
    {"cents carried once at the end", "a $00.60\nb $00.60\nc $00.90\n", {3, 2, 10}},
    // A CR is no character of a text stream, also inside the money.
    {"CRs inside the share", "a $0\r7\r.\r5\r0\r\n", {1, 7, 50}},
};

revenue_sum total_of(std::string_view log, size_t piece) {
  revenue_scanner scanner;
  for (size_t at = 0; at < log.size(); at += piece) revenue_feed(scanner, log.substr(at, piece));
  return revenue_finish(scanner);
}

void expect_sum(const revenue_sum& expected, const revenue_sum& actual) {
  EXPECT_EQ(expected.sales, actual.sales);
  EXPECT_EQ(expected.dollars, actual.dollars);
  EXPECT_EQ(expected.cents, actual.cents);
}

TEST(RevenueTotals, LinesAndShares) {
  for (const totals_case& c : totals_cases) {
    SCOPED_TRACE(c.name);
    expect_sum(c.expected, total_of(c.log, c.log.size() + 1));
  }
}

// The log arrives in blocks; a line or a money field cut by a block's end
// must count exactly as a whole one.
TEST(RevenueTotals, SameTotalsWhereverTheBlocksEnd) {
  for (const totals_case& c : totals_cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece = 1; piece <= 9; ++piece) {
      SCOPED_TRACE(piece);
      expect_sum(c.expected, total_of(c.log, piece));
    }
  }
}

// Far beyond the 16-bit sums and the 998-line table of the old totals.
TEST(RevenueTotals, LargeLogsDoNotOverflow) {
  std::string log;
  for (int i = 0; i < 40000; ++i) log += log_line("$09.99");
  expect_sum({40000, 399600, 0}, total_of(log, 65536));
}

// A line too long to keep whole is cut down; its share still counts, also
// when the money field is split between two blocks.
TEST(RevenueTotals, VeryLongLineKeepsItsShare) {
  std::string log = log_line("$01.00") + std::string(10000, 'x') + " $02.25\r\r\n" +
                    log_line("$01.00");
  for (size_t piece : {size_t(1000), size_t(4097), size_t(10002), size_t(10004)}) {
    SCOPED_TRACE(piece);
    expect_sum({3, 4, 25}, total_of(log, piece));
  }
}

// A line cut down while its money field is still long: the share reads on
// exactly as in the whole line (only the first fifteen dollar digits count,
// the cents still do), wherever the blocks end.
TEST(RevenueTotals, VeryLongLineWithALongMoneyField) {
  const std::string early = "x $" + std::string(45, '1') + ".99" + std::string(5000, 'y') + "\r\n";
  const std::string late = std::string(5000, 'x') + " $" + std::string(20, '2') + "\r.\r5\r\n";
  for (size_t piece : {size_t(1000), size_t(4097), size_t(5010), size_t(5015), size_t(6000)}) {
    SCOPED_TRACE(piece);
    expect_sum({1, 111111111111111, 99}, total_of(early, piece));
    expect_sum({1, 222222222222222, 50}, total_of(late, piece));
  }
}

// Whole lines inside a large block are added up 64 bytes at a time and
// their money read the short way; every kind of money field, at every
// place a line can start in such a stretch, must count as the same line
// read on its own.
TEST(RevenueTotals, LinesInsideALargeBlockCountAsAlone) {
  const char* const fields[] = {"$07.50\r\r",
                                "$7.5\r\r",
                                "$0\r7\r.\r5\r0\r",
                                "$7",
                                "$7\r\r",
                                "$7.",
                                "$7.\r5",
                                "$7.x9",
                                "$.5",
                                "$.",
                                "$",
                                "$$1.25",
                                "$12.345",
                                "$1.2.3",
                                "$1\r",
                                "$1.2\r3",
                                "$"
                                "1234567890123456789.99",
                                "no money",
                                "   \t\r",
                                "",
                                "$00.05 x",
                                "$3.2$4.10",
                                "$1 $x"};
  for (const char* field : fields) {
    SCOPED_TRACE(testing::PrintToString(std::string(field)));
    for (size_t pad = 0; pad < 70; ++pad) {
      std::string line = std::string(pad, 'a') + " " + field;
      std::string log;
      revenue_sum expected;
      while (log.size() < 400) {
        log += line + "\n";
        revenue_add_line(expected, line);
      }
      expected.dollars += expected.cents / 100;
      expected.cents %= 100;
      expect_sum(expected, total_of(log, log.size()));
    }
  }
}

// A Ctrl-Z is looked for in the same pass as the line ends of a large
// block: wherever it stands, the log ends there, as when it is read a byte
// at a time.
TEST(RevenueTotals, CtrlZAnywhereInALargeBlockEndsTheLog) {
  std::string lines;
  while (lines.size() < 300) lines += log_line("$07.50") + "a $0.25\n";
  for (size_t at = 0; at <= lines.size(); ++at) {
    SCOPED_TRACE(at);
    std::string log = lines.substr(0, at) + "\x1a" + lines.substr(at);
    expect_sum(total_of(log, 1), total_of(log, log.size()));
    expect_sum(total_of(lines.substr(0, at), 1), total_of(log, log.size()));
  }
}

// The log is tolldoor.log in the test's own directory.
class RevenueFileTest : public SysopTest {
 protected:
  void SetUp() override {
    SysopTest::SetUp();
    snprintf(context.settings.revenue_log_path, sizeof context.settings.revenue_log_path,
             "tolldoor.log");
  }
  void write_log(const std::string& bytes) { write("tolldoor.log", bytes); }
};

TEST_F(RevenueFileTest, BlocksOfTheFileAddUp) {
  // More than one read block, with lines across the block ends.
  std::string log;
  for (int i = 0; i < 30000; ++i) log += log_line(i % 2 ? "$18.75" : "$07.50");
  write_log(log);
  revenue_sum sum;
  ASSERT_TRUE(total_revenue_log("tolldoor.log", sum, DISCARD_ERROR));
  expect_sum({30000, 393750, 0}, sum);
}

TEST_F(RevenueFileTest, ShowsBothFiguresAndPauses) {
  write_log(log_line("$07.50") + log_line("$18.75", "3", "$25.00"));
  type("x");
  revenue_totals(rt, context.settings);
  EXPECT_BYTES_EQ(
      "\r\r\nTotal Users That Used ZUZi: 2"
      "\r\r\nMoney made by ZUZi: $26.25\r\r\n" +
          PAUSE,
      take_output());
  // A second run shows the same figures: nothing is carried over.
  type("x");
  revenue_totals(rt, context.settings);
  EXPECT_NE(std::string::npos, take_output().find("ZUZi: 2\r\r\nMoney made by ZUZi: $26.25"));
}

TEST_F(RevenueFileTest, ColoursOnAnAnsiTerminal) {
  write_log(log_line("$00.05"));
  start_terminal(TERM_COLOUR);
  type("x");
  revenue_totals(rt, context.settings);
  std::string out = take_output();
  EXPECT_BYTES_EQ("\r\r\n" + BOLD + FG_CYAN + "Total Users That Used ZUZi: " + FG_YELLOW + "1" +
                      "\r\r\n" + FG_CYAN + "Money made by ZUZi: " + FG_YELLOW + "$0.05\r\r\n",
                  out.substr(0, out.find(FG_RED)));
}

TEST_F(RevenueFileTest, MissingLogShowsError101) {
  type("x");
  revenue_totals(rt, context.settings);
  EXPECT_BYTES_EQ(
      "\r\r\nFATAL ERROR #101 - Can Not Open tolldoor.log\r\r\n"
      "\r\r\nTo Fix This: Make sure that there is a tolldoor.log file for"
      "\r\r\n             it to look at.\r\r\n" +
          PAUSE,
      take_output());
}

TEST_F(RevenueFileTest, NothingBelowLevel90) {
  write_log(log_line("$07.50"));
  rt.session.security_level = 89;
  revenue_totals(rt, context.settings);  // no key is scripted: a pause would throw
  EXPECT_BYTES_EQ("", take_output());
}

}  // namespace
