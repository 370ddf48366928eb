#include "door/code_maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/door/sysop_fixture.h"

namespace {

class CodeMaintenanceTest : public SysopTest {
 protected:
  static std::string list_of(int codes) {
    std::string list;
    char line[16];
    for (int i = 0; i < codes; ++i) {
      snprintf(line, sizeof line, "C%06d\r\r\n", i);
      list += line;
    }
    return list;
  }
};

// The lines a terminal shows after `bytes`: a printable byte is written at
// the cursor, a backspace moves it left, CR to the line's start, LF to the
// next line.
std::vector<std::string> screen_of(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : bytes) {
    std::string& line = lines.back();
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  return lines;
}

TEST_F(CodeMaintenanceTest, CountOfTwelveRunsUpInPlace) {
  write("1000zuzi.dat", list_of(12));
  type("x");
  count_codes(rt, code_list_10);
  EXPECT_BYTES_EQ(
      "\r\r\nTotal $10 Redemption Codes Left : "
      "1\b2\b3\b4\b5\b6\b7\b8\b9\b10\b\b11\b\b12\b\b\r\r\n" +
          PAUSE,
      take_output());
}

// The old backspaces stopped at four, which left a five-digit count
// smeared; now each number goes back over all of its digits.
TEST_F(CodeMaintenanceTest, CountPastTenThousandStaysInPlace) {
  write("2500zuzi.dat", list_of(10012));
  type("x");
  count_codes(rt, code_list_25);
  std::string out = take_output();
  EXPECT_NE(std::string::npos, out.find("9999\b\b\b\b10000\b\b\b\b\b10001\b\b\b\b\b"));
  std::vector<std::string> screen = screen_of(out);
  ASSERT_LE(2u, screen.size());
  EXPECT_EQ("Total $25 Redemption Codes Left : 10012", screen[1]);
}

TEST_F(CodeMaintenanceTest, CountShowsNoneForAnEmptyOrMissingList) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing list" : "empty list");
    if (!missing)
      write("1000zuzi.dat", "");
    else
      unlink((dir + "/1000zuzi.dat").c_str());
    type("x");
    count_codes(rt, code_list_10);
    EXPECT_BYTES_EQ("\r\r\nTotal $10 Redemption Codes Left : None!\r\r\n" + PAUSE, take_output());
  }
}

TEST_F(CodeMaintenanceTest, CountTakesBlankAndShortLinesAsCodes) {
  write("1000zuzi.dat", "ABC1234\r\n\r\nXY\nDEF5678");
  type("x");
  count_codes(rt, code_list_10);
  EXPECT_EQ("Total $10 Redemption Codes Left : 4", screen_of(take_output())[1]);
}

TEST_F(CodeMaintenanceTest, AddToAMissingListGivesAListOfTheOneCode) {
  type("NEW1234\r");
  type("x");
  add_code(rt, code_list_10);
  EXPECT_BYTES_EQ("NEW1234\r\r\n", file("1000zuzi.dat"));
  EXPECT_BYTES_EQ("", file("1000zuzi.!!!"));
  EXPECT_FALSE(exists("1000zuzi.tmp"));
}

TEST_F(CodeMaintenanceTest, AddRefusesWhatTrimsToFewerThanSeven) {
  const char* const typed[] = {"ABC123 \r", "ABC123\r", "\r"};
  write("1000zuzi.dat", "OLD1234\r\n");
  for (const char* keys : typed) {
    SCOPED_TRACE(keys);
    type(keys);
    type("x");
    add_code(rt, code_list_10);
    EXPECT_BYTES_EQ("OLD1234\r\n", file("1000zuzi.dat"));
    EXPECT_FALSE(exists("1000zuzi.!!!"));
    std::string out = take_output();
    EXPECT_EQ(std::string::npos, out.find("New Code Added"));
    EXPECT_NE(std::string::npos, out.find(PAUSE));
  }
}

// A directory in the list's place is a list that cannot be read; one in
// the backup's place (not empty, so nothing can remove it) keeps the new
// list from being put in place. Either way the sysop is told and nothing
// is left behind.
TEST_F(CodeMaintenanceTest, AddThatCannotBeInstalledChangesNothing) {
  struct blocked_case {
    const char* directory;
    const char* said;
    const char* logged;  // the end of the sysop's error-log line
  };
  const blocked_case cases[] = {
      {"2500zuzi.dat", "Can Not Read 2500ZUZI.DAT. The code was not added.",
       ": Code NEW1234 not added to 2500zuzi.dat: it cannot be read: Is a directory\r\n"},
      {"2500zuzi.!!!/x", "Can Not Write 2500ZUZI.DAT. The code was not added.",
       ": Code NEW1234 not added to 2500zuzi.dat: it cannot be rewritten: Is a directory\r\n"},
  };
  for (const blocked_case& c : cases) {
    SCOPED_TRACE(c.directory);
    std::filesystem::remove_all(dir + "/2500zuzi.dat");
    std::filesystem::remove_all(dir + "/2500zuzi.!!!");
    std::filesystem::create_directories(dir + "/" + c.directory);
    type("NEW1234\r");
    type("x");
    add_code(rt, code_list_25);
    std::string out = take_output();
    EXPECT_NE(std::string::npos, out.find(c.said)) << out;
    EXPECT_EQ(std::string::npos, out.find("New Code Added"));
    EXPECT_FALSE(exists("2500zuzi.tmp"));
    std::string log = file("TOLLERR.LOG");
    EXPECT_TRUE(log.ends_with(c.logged)) << support::escape_bytes(log);
  }
}

TEST_F(CodeMaintenanceTest, NothingBelowLevel90) {
  write("1000zuzi.dat", "OLD1234\r\n");
  rt.session.security_level = 89;
  // No key is scripted: a prompt or a pause would throw.
  for (const code_list* list : {&code_list_10, &code_list_25}) {
    view_code_list(rt, *list);
    add_code(rt, *list);
    count_codes(rt, *list);
  }
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_BYTES_EQ("OLD1234\r\n", file("1000zuzi.dat"));
  EXPECT_FALSE(exists("1000zuzi.lck"));
}

}  // namespace
