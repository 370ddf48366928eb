// The door's appends at a full disk: the revenue log, the sysop's telegram
// file and the bad-code log live on a small file system of their own (a
// tmpfs mounted by the test) that is filled to the last page. An append
// (or node message) that does not fit adds nothing, and the caller is told; once there is
// room again the next line goes in whole, never glued to a torn one.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/e2e/sale_session.h"

namespace {

using namespace support;

constexpr int CFG_REVENUE_LOG = 5;
constexpr int CFG_BAD_CODE_LOG = 7;
constexpr size_t PAGE = 4096;  // tmpfs gives out space a page at a time
constexpr size_t ROOM = 20;    // bytes left in each file's last page: less than any line

// A tmpfs of 256 KiB at `dir` for the object's life.
struct small_disk {
  std::string dir;
  bool mounted = false;
  std::string why_not;

  explicit small_disk(std::string at) : dir(std::move(at)) {
    std::filesystem::create_directories(dir);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0)
      mounted = true;
    else
      why_not = std::string("cannot mount a tmpfs here: ") + strerror(errno);
  }
  ~small_disk() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }

  // Takes every free page with a file of its own.
  void fill() {
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    std::string block(PAGE, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(ENOSPC, errno);
    close(fd);
  }
  void free_room() { remove_file(dir + "/filler"); }
};

// Old contents that end ROOM bytes before a page boundary.
std::string old_contents(const std::string& line) {
  const size_t length = PAGE - ROOM;
  std::string out;
  while (out.size() + line.size() + 3 <= length) out += line;
  out.append(length - 3 - out.size(), '.');
  return out + "\r\r\n";
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted) GTEST_SKIP() << disk.why_not;
    // The host's data directory (the telegram files) and both logs on the
    // small disk.
    std::filesystem::copy(tree.data_dir(), disk.dir + "/data",
                          std::filesystem::copy_options::recursive);
    replace_line(tree.node_dir(2) + "/xtrn.dat", XTRN_DATA_DIR, disk.dir + "/data/");
    replace_line(tree.door_dir() + "/TOLLDOOR.CFG", CFG_REVENUE_LOG, disk.dir + "/tolldoor.log");
    replace_line(tree.door_dir() + "/TOLLDOOR.CFG", CFG_BAD_CODE_LOG, disk.dir + "/badcodes.log");
    write_file(revenue_log(), old_revenue);
    write_file(telegrams(), old_telegrams);
    write_file(bad_code_log(), old_bad_codes);
  }

  std::string revenue_log() const { return disk.dir + "/tolldoor.log"; }
  std::string telegrams() const { return disk.dir + "/data/msgs/0001.msg"; }
  std::string bad_code_log() const { return disk.dir + "/badcodes.log"; }

  // A wrong code at the door; returns what the door said after the code.
  std::string wrong_code() {
    sale::caller c(tree);
    c.wait_for("Your choice? ");
    c.step("1", sale::CODE_PROMPT);
    std::string shown = c.step("ZZZ9999\r", "[Hit a key] ");
    c.step(" ", "Your choice? ");
    c.door.send("Q");
    EXPECT_EQ(exited_with(0), c.door.wait_exit());
    return shown;
  }

  scratch_tree tree = sale::caller_tree();
  small_disk disk{tree.path("small")};
  const std::string old_revenue = old_contents(
      "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50\r\r\n");
  const std::string old_telegrams = old_contents("\1h\1yJOHN DOE \1n\1gredeemed ZUZI code\r\r\n");
  const std::string old_bad_codes = old_contents(
      "* INVALID $10 CODE * 03-15-1994 14:05 #0012 X\r\r\n");
};

// The room for the sale's lines is set aside when the code is taken: a disk
// that fills up afterwards still takes them.
TEST_F(FullDisk, SaleIsRecordedOnADiskThatFilledAfterTheCodeWasTaken) {
  sale::caller c(tree);
  c.buy_10("xvsxvcx");
  disk.fill();
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  EXPECT_EQ(std::string::npos, c.door.transcript().find("could not be"))
      << escape_bytes(c.door.transcript());
  std::string log = read_file(revenue_log());
  ASSERT_EQ(old_revenue, log.substr(0, old_revenue.size()));
  EXPECT_BYTES_CONTAIN(log.substr(old_revenue.size()),
                       " JOHN DOE                  xvsxvcx  1  $10.00  $07.50\r\r\n");
  std::string telegram = read_file(telegrams());
  ASSERT_EQ(old_telegrams, telegram.substr(0, old_telegrams.size()));
  EXPECT_BYTES_CONTAIN(telegram.substr(old_telegrams.size()), "redeemed ZUZI code \1h\1yxvsxvcx ");
}

// With no room for the sale's lines the code is not taken: the caller keeps
// it, and the files are as they were.
TEST_F(FullDisk, SaleThatCannotBeRecordedIsRefusedBeforeTheCodeIsTaken) {
  const std::string list = read_file(tree.door_dir() + "/1000zuzi.dat");
  disk.fill();
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  std::string shown = c.step("xvsxvcx\r", "[Hit a key] ");
  EXPECT_BYTES_CONTAIN(as_one_line(shown), "your code was not used");
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  EXPECT_BYTES_EQ(list, read_file(tree.door_dir() + "/1000zuzi.dat"));
  EXPECT_BYTES_EQ(old_revenue, read_file(revenue_log()));
  EXPECT_BYTES_EQ(old_telegrams, read_file(telegrams()));
}

TEST_F(FullDisk, BadCodeLineGoesInWholeOrNotAtAll) {
  disk.fill();
  EXPECT_BYTES_CONTAIN(as_one_line(wrong_code()),
                       "The bad-code log " + bad_code_log() + " could not be written");
  EXPECT_BYTES_EQ(old_bad_codes, read_file(bad_code_log()));
  // Room again: the next line follows the old ones, whole.
  disk.free_room();
  wrong_code();
  std::string log = read_file(bad_code_log());
  ASSERT_EQ(0u, log.find(old_bad_codes));
  std::string added = log.substr(old_bad_codes.size());
  const std::string tail = " ZZZ9999 \r\r\n";
  EXPECT_EQ(0u, added.find("* INVALID $10 CODE * ")) << escape_bytes(added);
  EXPECT_EQ(added.size() - tail.size(), added.find(tail)) << escape_bytes(added);
  EXPECT_EQ(1, std::count(added.begin(), added.end(), '\n')) << escape_bytes(added);
}

// A node message that does not fit leaves node 1's message file as it was
// and node 1 unflagged.
TEST_F(FullDisk, NodeMessageGoesInWholeOrNotAtAll) {
  const std::string messages = disk.dir + "/data/msgs/n001.msg";
  const std::string old_messages = old_contents(
      "\a\1_\1w\1hNode  3: \1gMARY\1n\1g sent you a message\r\n");
  write_file(messages, old_messages);
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("\x10", "]: ");
  c.step("1", "Message: ");
  disk.fill();
  EXPECT_BYTES_CONTAIN(c.step("Hello there\r", "Your choice? "), "Error writing ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  EXPECT_BYTES_EQ(old_messages, read_file(messages));
  EXPECT_EQ(0, read_node_record(tree.ctrl_dir() + "/node.dab", 1).misc);
}

}  // namespace
