// Viewing, adding to and counting the code lists (keys [ ] { } ( )) from
// outside, with the exact bytes of the lists and their backups.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/sysop_session.h"
#include "tests/support/host_double.h"

namespace {

using namespace support;

// A file as show_file puts it on the screen: a line feed first, then its
// bytes with each LF sent as CR LF.
std::string shown_file(const std::string& bytes) {
  std::string out = "\r\n";
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(SysopCodes, ViewShowsHeadingListAndEndLine) {
  scratch_tree tree = sysop::plain_tree();
  // Short lists: a screenful would bring the automatic pause.
  write_file(tree.door_dir() + "/1000zuzi.dat", "86U5ZLB\r\nXVSXVCX\r\nABF2L99\r\n");
  write_file(tree.door_dir() + "/2500zuzi.dat", "TGNE7GS\r\nMBM96JH\r\n");
  sysop::session s(tree);
  for (const char* key : {"[", "]"}) {
    SCOPED_TRACE(key);
    bool ten = key[0] == '[';
    std::string list = read_file(tree.door_dir() + (ten ? "/1000zuzi.dat" : "/2500zuzi.dat"));
    sysop::screen out = s.command(key, " ");
    EXPECT_BYTES_EQ(std::string(key) + "\r\n\r\r\nListing Active " + (ten ? "$10" : "$25") +
                        " Codes:\r\r\n" + shown_file(list) + "\r\r\n- End Of Listing -\r\r\n" +
                        sysop::pause(),
                    out.shown);
  }
  s.quit();
}

TEST(SysopCodes, AddPutsTheNewCodeFirstAndKeepsTheOldListAsBackup) {
  scratch_tree tree = sysop::plain_tree();
  std::string list = tree.door_dir() + "/1000zuzi.dat";
  write_file(list, "AAA0001\r\nAAA0002\r\n");
  sysop::session s(tree);
  sysop::screen out = s.command("{", "NEW0001\r ");
  EXPECT_BYTES_EQ(
      "{\r\n\r\r\nEnter the $10 code to be added:\r\r\nNEW0001\r\r\n"
      "\r\r\nNew Code Added.\r\r\n" +
          sysop::pause(),
      out.shown);
  // The new code's line ends CR CR LF, as written with "\r\n" through a
  // text stream; the old lines come back with CR LF.
  EXPECT_BYTES_EQ("NEW0001\r\r\nAAA0001\r\nAAA0002\r\n", read_file(list));
  EXPECT_BYTES_EQ("AAA0001\r\nAAA0002\r\n", read_file(tree.door_dir() + "/1000zuzi.!!!"));
  EXPECT_FALSE(file_exists(tree.door_dir() + "/1000zuzi.tmp"));
  s.quit();
}

TEST(SysopCodes, AddRefusesASixCharacterCode) {
  scratch_tree tree = sysop::plain_tree();
  auto before = snapshot_dir(tree.door_dir());
  sysop::session s(tree);
  sysop::screen out = s.command("}", "ABC123 \r ");
  EXPECT_BYTES_EQ("}\r\n\r\r\nEnter the $25 code to be added:\r\r\nABC123 \r\r\n" + sysop::pause(),
                  out.shown);
  EXPECT_EQ(before, snapshot_dir(tree.door_dir()));
  s.quit();
}

// The code is typed while another node holds the list: the door asks for
// it at once and waits for the lock only afterwards, never while it waits
// for keys.
TEST(SysopCodes, AddReadsTheCodeBeforeWaitingForTheLock) {
  scratch_tree tree = sysop::plain_tree();
  std::string list = tree.door_dir() + "/1000zuzi.dat";
  write_file(list, "AAA0001\r\n");
  held_lock other_node(tree.door_dir() + "/1000zuzi.lck");
  sysop::session s(tree);
  s.door.send("{");
  ASSERT_TRUE(s.door.expect("Enter the $10 code to be added:\r\r\n"));
  s.door.send("NEW0001\r");
  ASSERT_TRUE(s.door.expect("NEW0001\r\r\n\r\r\nOne moment, the $10 code list is in use..."));
  EXPECT_BYTES_EQ("AAA0001\r\n", read_file(list));
  other_node.release();
  ASSERT_TRUE(s.door.expect("New Code Added."));
  s.door.send(" ");
  ASSERT_TRUE(s.door.expect("Your choice? "));
  EXPECT_BYTES_EQ("NEW0001\r\r\nAAA0001\r\n", read_file(list));
  s.quit();
}

TEST(SysopCodes, CountRunsUpInPlace) {
  scratch_tree tree = sysop::plain_tree();
  std::string list;
  for (int i = 0; i < 12; ++i) list += "CODE0" + std::to_string(10 + i) + "\r\n";
  write_file(tree.door_dir() + "/1000zuzi.dat", list);
  sysop::session s(tree);
  sysop::screen out = s.command("(", " ");
  EXPECT_BYTES_EQ(
      "(\r\n\r\r\nTotal $10 Redemption Codes Left : "
      "1\b2\b3\b4\b5\b6\b7\b8\b9\b10\b\b11\b\b12\b\b\r\r\n" +
          sysop::pause(),
      out.shown);
  s.quit();
}

TEST(SysopCodes, CountOfAnEmptyListIsNone) {
  scratch_tree tree = sysop::plain_tree();
  write_file(tree.door_dir() + "/2500zuzi.dat", "");
  sysop::session s(tree);
  EXPECT_BYTES_EQ(")\r\n\r\r\nTotal $25 Redemption Codes Left : None!\r\r\n" + sysop::pause(),
                  s.command(")", " ").shown);
  s.quit();
}

}  // namespace
