// The revenue totals (key *) from outside, on logs as the door writes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/sysop_session.h"

namespace {

using namespace support;

// A revenue-log line of a sale, CR CR LF as the door writes it.
std::string sale(const char* price, const char* share, const char* level = "2") {
  char line[160];
  snprintf(line, sizeof line, "03-15-1994 14:05 #0012 %-25s ABC1234  %s  %s  %s\r\r\n", "JOHN DOE",
           level, price, share);
  return line;
}

struct totals_case {
  const char* name;
  std::string log;
  const char* count;
  const char* money;
};

TEST(SysopTotals, CountAndMoneyOfTheLog) {
  const totals_case cases[] = {
      {"padded and plain share", sale("$10.00", "$07.50") + sale("$25.00", "$18.75", "3"), "2",
       "$26.25"},
      {"five cents", sale("$10.00", "$00.05"), "1", "$0.05"},
      {"empty log", "", "0", "$0.00"},
      // A two-digit level choice threw the old fixed-column cut out of step.
      {"a line of another length", sale("$10.00", "$07.50", "12") + sale("$25.00", "$18.75"), "2",
       "$26.25"},
  };
  for (const totals_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_tree tree = sysop::plain_tree();
    write_file(tree.door_dir() + "/tolldoor.log", c.log);
    sysop::session s(tree);
    std::string expected = std::string("*\r\n\r\r\nTotal Users That Used ZUZi: ") + c.count +
                           "\r\r\nMoney made by ZUZi: " + c.money + "\r\r\n" + sysop::pause();
    EXPECT_BYTES_EQ(expected, s.command("*", " ").shown);
    // Nothing carries over to a second run.
    EXPECT_BYTES_EQ(expected, s.command("*", " ").shown);
    s.quit();
  }
}

TEST(SysopTotals, MissingLogShowsError101) {
  scratch_tree tree = sysop::plain_tree();
  sysop::session s(tree);
  sysop::screen out = s.command("*", " ");
  EXPECT_BYTES_EQ(
      "*\r\n\r\r\nFATAL ERROR #101 - Can Not Open tolldoor.log\r\r\n"
      "\r\r\nTo Fix This: Make sure that there is a tolldoor.log file for"
      "\r\r\n             it to look at.\r\r\n" +
          sysop::pause(),
      out.shown);
  EXPECT_BYTES_EQ(sysop::menu(), out.menu);
  s.quit();
}

}  // namespace
