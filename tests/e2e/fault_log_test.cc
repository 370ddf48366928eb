// Faults of a sale at the real door, as the caller and the sysop's error
// log (TOLLERR.LOG) see them: a level file that can sell nothing keeps the
// caller's code; MODUSER.DAT that cannot be written grants nothing, and
// the code goes back when the caller leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/error_log_lines.h"
#include "tests/e2e/sale_session.h"

namespace {

using namespace support;

const std::string CODE = "XVSXVCX";  // in the sample $10 list

class FaultLog : public ::testing::Test {
 protected:
  scratch_tree tree = sale::caller_tree();
  const std::string door = tree.door_dir() + "/";
  const std::string old_list = read_file(door + "1000zuzi.dat");
};

TEST_F(FaultLog, LevelFileMissingKeepsTheCode) {
  remove_file(door + "1000zuzi.cfg");
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  EXPECT_BYTES_EQ(CODE +
                      "\r\r\n\r\r\nRedemption of $10 codes is not available right now; your code "
                      "was not used.\r\r\nPlease try again later.\r\r\n[Hit a key] ",
                  c.step(CODE + "\r", "[Hit a key] "));
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();
  EXPECT_BYTES_EQ(old_list, read_file(door + "1000zuzi.dat"));  // not even rewritten
  EXPECT_FALSE(file_exists(door + "badcodes.log"));
  EXPECT_EQ(std::vector<std::string>{"node 2 #0002 JOHN DOE: Redemption of $10 code " + CODE +
                                     " refused, the code kept: the level file 1000zuzi.cfg is "
                                     "missing"},
            errlog::entries(door, clock.before, clock.after));
}

TEST_F(FaultLog, ModuserNotWrittenGrantsNothingAndTheCodeGoesBack) {
  std::filesystem::create_directory(tree.node_dir(2) + "/MODUSER.DAT");  // cannot be a file
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  c.step(CODE + "\r", sale::LEVEL_PROMPT);
  EXPECT_BYTES_EQ(
      "1\r\r\n\r\r\nSorry, MODUSER.DAT could not be written.\r\r\nPlease contact the sysop "
      "about your code " +
          CODE + ".\r\r\n[Hit a key] ",
      c.step("1\r", "[Hit a key] "));
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();
  std::string back = CODE + "\r\r\n";
  for (const std::string& code : split_lines(old_list))
    if (code != CODE) back += code + "\r\n";
  EXPECT_BYTES_EQ(back, read_file(door + "1000zuzi.dat"));
  EXPECT_FALSE(file_exists(door + "tolldoor.log"));
  EXPECT_EQ((std::vector<std::string>{"node 2 #0002 JOHN DOE: Code " + CODE +
                                          " sold, but MODUSER.DAT could not be written: "
                                          "../node2/MODUSER.DAT: Is a directory",
                                      "node 2 #0002 JOHN DOE: Code " + CODE +
                                          " put back at the top of 1000zuzi.dat: the "
                                          "visit ended before a level was granted"}),
            errlog::entries(door, clock.before, clock.after));
}

}  // namespace
