// The settings editor (key !) from outside: the exact TOLLDOOR.CFG it
// writes, what takes effect at once and what only after a restart, and an
// editor left in the middle.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/sysop_session.h"

namespace {

using namespace support;

const std::string PROMPTS_1_TO_4 =
    "Do you wish to support 10 dollar code redemptions? [1 = Yes / 0 = No] : 1\r\r\n"
    "Do you wish to support 25 dollar code redemptions? [1 = Yes / 0 = No] : 1\r\r\n"
    "What percent does ZUZi take from each $10 call ? (Usually 25) : 25\r\r\n"
    "What percent does ZUZi take from each $25 call ? (Usually 25) : 25\r\r\n";

// The three paths, offered for editing and kept by Enter.
const std::string PROMPTS_5_TO_7 =
    "What do you wish the log file to be called ? (Complete Path) :\r\r\ntolldoor.log\r\r\n"
    "What do you wish the information file called ? (Complete Path) :\r\r\ntolldoor.nfo\r\r\n"
    "Where do you want a log of bad codes users enter? (Complete Path) :\r\r\nbadcodes.log\r\r\n";

const std::string PROMPT_8 =
    "Do you wish to have TOLLDOOR extend a users subscription if the user has a \r\r\n"
    "subcription that isn't already expired? [1 = Yes / 0 = No] :";

TEST(SysopSettings, EightLinesWithExtensionOffAndEnterKeepsThePaths) {
  scratch_tree tree = sysop::plain_tree();
  sysop::session s(tree);
  sysop::screen out = s.command("!", "1\r1\r25\r25\r\r\r\r0\r");
  EXPECT_BYTES_EQ("!\r\n" + PROMPTS_1_TO_4 + PROMPTS_5_TO_7 + PROMPT_8 + "0\r\r\n", out.shown);
  EXPECT_BYTES_EQ(sysop::menu(), out.menu);
  EXPECT_BYTES_EQ(
      "1\r\r\n1\r\r\n25\r\r\n25\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes.log\r\r\n0\r\r\n",
      read_file(tree.door_dir() + "/TOLLDOOR.CFG"));
  s.quit();
}

TEST(SysopSettings, NineLinesWithExtensionOn) {
  scratch_tree tree = sysop::plain_tree();
  sysop::session s(tree);
  sysop::screen out = s.command("!", "1\r1\r25\r25\r\r\r\r1\r90\r");
  EXPECT_BYTES_EQ("!\r\n" + PROMPTS_1_TO_4 + PROMPTS_5_TO_7 + PROMPT_8 + "1\r\r\n" +
                      "What level does the user have to be at (or less) before TOLLDOOR "
                      "will\r\r\n"
                      "allow them to extend their subscription? :90\r\r\n",
                  out.shown);
  EXPECT_BYTES_EQ(
      "1\r\r\n1\r\r\n25\r\r\n25\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes.log\r\r\n1\r\r\n"
      "90\r\r\n",
      read_file(tree.door_dir() + "/TOLLDOOR.CFG"));
  s.quit();
}

TEST(SysopSettings, OfferFlagsTakeEffectAtOnce) {
  scratch_tree tree = sysop::plain_tree();
  sysop::session s(tree);
  EXPECT_BYTES_EQ(sysop::menu({.offer_10 = false, .sysop = true}),
                  s.command("!", "0\r1\r25\r25\r\r\r\r0\r").menu);
  EXPECT_BYTES_EQ(sysop::menu({.offer_25 = false, .sysop = true}),
                  s.command("!", "1\r\r25\r25\r\r\r\r0\r").menu);
  s.quit();
}

TEST(SysopSettings, EditedPathsTakeEffectAtOnce) {
  scratch_tree tree = sysop::plain_tree();
  write_file(tree.door_dir() + "/other.log", "x $01.25\r\r\n");
  sysop::session s(tree);
  // Ctrl-X empties the offered path; then the new one is typed.
  s.command("!", "1\r1\r25\r25\r\x18other.log\r\r\r0\r");
  EXPECT_BYTES_CONTAIN(s.command("*", " ").shown, "Money made by ZUZi: $1.25");
  EXPECT_EQ("other.log", split_lines(read_file(tree.door_dir() + "/TOLLDOOR.CFG"))[4]);
  s.quit();
}

// Buys level 1 with a $10 code and quits: the sale is logged at the share of
// the percentage the door is using.
void buy_and_quit(sysop::session& s, const std::string& code) {
  // Key 1, the code, level 1 of the list, a key for the pause, Q.
  s.door.send("1" + code + "\r1\r Q");
  EXPECT_EQ(exited_with(0), s.door.wait_exit());
}

TEST(SysopSettings, PercentagesTakeEffectOnlyAfterARestart) {
  scratch_tree tree = sysop::plain_tree();
  std::string log = tree.door_dir() + "/tolldoor.log";
  {
    sysop::session s(tree);
    s.command("!", "1\r1\r50\r50\r\r\r\r0\r");
    buy_and_quit(s, "86U5ZLB");
  }
  ASSERT_EQ(1u, split_lines(read_file(log)).size());
  EXPECT_TRUE(split_lines(read_file(log))[0].ends_with("86U5ZLB  1  $10.00  $07.50"))
      << "25 percent, as at start-up: " << read_file(log);
  {
    sysop::session s(tree);
    buy_and_quit(s, "XVSXVCX");
  }
  ASSERT_EQ(2u, split_lines(read_file(log)).size());
  EXPECT_TRUE(split_lines(read_file(log))[1].ends_with("XVSXVCX  1  $10.00  $05.00"))
      << "50 percent, read at the new start: " << read_file(log);
}

// End of input at question 4 (the caller's line gone) ends the door; the
// answers given so far are dropped with it.
TEST(SysopSettings, EditorLeftAtQuestion4KeepsTheOldFile) {
  scratch_tree tree = sysop::plain_tree();
  auto before = snapshot_dir(tree.door_dir());
  door_process door(door_options(tree, "../node1/", io_mode::pipes));
  ASSERT_TRUE(door.expect("Your choice? "));
  door.send("!0\r0\r50\r");
  ASSERT_TRUE(door.expect("What percent does ZUZi take from each $25 call ? (Usually 25) : "));
  door.close_input();
  EXPECT_EQ(exited_with(0), door.wait_exit());
  EXPECT_EQ(before, snapshot_dir(tree.door_dir())) << "a file of the door changed";
}

}  // namespace
