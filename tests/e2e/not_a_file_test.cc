// Something that is no file (a directory, a named pipe) standing where the
// door reads one of its files: each command says what it says when that file
// cannot be read, nothing is taken for a missing (empty) file, and the door
// never waits on a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/sale_session.h"
#include "tests/e2e/sysop_session.h"
#include "tests/support/harness.h"

namespace {

using namespace support;

// What stands in the file's place.
struct stand_in {
  const char* name;
  std::function<void(const std::string&)> make;
};
const stand_in STAND_INS[] = {
    {"directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
    {"named pipe", [](const std::string& path) { ASSERT_EQ(0, mkfifo(path.c_str(), 0644)); }},
};

// Puts the stand-in where `path` was.
void replace_with(const stand_in& s, const std::string& path) {
  remove_file(path);
  s.make(path);
}

// A code typed at an unreadable list is not used and not called wrong:
// no "not valid", no bad-code log line.
TEST(NotAFile, CodeListIsNotAvailableNeverMissing) {
  struct list_case {
    const char* key;
    const char* file;
    const char* name;
  };
  const list_case lists[] = {{"1", "1000zuzi.dat", "$10"}, {"2", "2500zuzi.dat", "$25"}};
  for (const stand_in& s : STAND_INS) {
    for (const list_case& l : lists) {
      SCOPED_TRACE(std::string(s.name) + " for " + l.file);
      scratch_tree tree = sysop::plain_tree();
      replace_with(s, tree.door_dir() + "/" + l.file);
      sysop::session caller(tree, io_mode::pty, 2);
      std::string shown = caller.command(l.key, "AAA0001\r ").shown;
      EXPECT_BYTES_CONTAIN(shown, std::string("\r\r\nRedemption of ") + l.name +
                                      " codes is not available right now; your code was not "
                                      "used.\r\r\nPlease try again later.\r\r\n");
      EXPECT_EQ(std::string::npos, shown.find("not valid")) << escape_bytes(shown);
      EXPECT_FALSE(file_exists(tree.door_dir() + "/badcodes.log"));
      caller.quit();
    }
  }
}

// The sysop's commands that read a file, each with its own words.
TEST(NotAFile, SysopCommandsSayTheFileCannotBeRead) {
  struct command_case {
    const char* file;  // in the door's directory
    const char* key;
    std::string said;
  };
  const command_case commands[] = {
      {"1000zuzi.dat", "(", "Total $10 Redemption Codes Left : Can Not Read 1000ZUZI.DAT\r\r\n"},
      {"tolldoor.log", "*", "FATAL ERROR #101 - Can Not Open tolldoor.log\r\r\n"},
      {"tolldoor.nfo", "I", "File not Found: TOLLDOOR.NFO\r\r\n"},
      {"badcodes.log", "-", "File not Found: BADCODES.LOG\r\r\n"},
  };
  for (const stand_in& s : STAND_INS) {
    for (const command_case& c : commands) {
      SCOPED_TRACE(std::string(s.name) + " for " + c.file);
      scratch_tree tree = sysop::plain_tree();
      replace_with(s, tree.door_dir() + "/" + c.file);
      sysop::session sysop(tree);
      EXPECT_BYTES_CONTAIN(sysop.command(c.key, " ").shown, c.said);
      sysop.quit();
    }
  }
}

// A list that cannot be counted at the end of a sale is reported to the
// sysop as such, not as a list with no codes left.
TEST(NotAFile, SaleTelegramSaysTheOtherListCannotBeRead) {
  scratch_tree tree = sale::caller_tree();
  replace_with(STAND_INS[0], tree.door_dir() + "/2500zuzi.dat");
  sale::caller c(tree);
  c.buy_10("xvsxvcx");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  std::string telegram = read_file(tree.data_dir() + "/msgs/0001.msg");
  EXPECT_BYTES_CONTAIN(telegram,
                       "\1h\1rWARNING: The $25 redemption code list could not be read!\r\r\n");
  EXPECT_EQ(std::string::npos, telegram.find("$25 redemption codes left"))
      << escape_bytes(telegram);
}

}  // namespace
