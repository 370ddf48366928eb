#include "runtime/message_files.h"

#include <gtest/gtest.h>

#include "runtime/node_messages.h"
#include "tests/runtime/host_scratch.h"
#include "tests/support/host_double.h"

namespace {

class MessageFilesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    set_nodes({node_of(3, 5), node_of(3, 2)});
  }
  std::string data(const std::string& relative) const { return root + "/data/" + relative; }
  void write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(data(relative)).parent_path());
    host::write_all(data(relative), bytes);
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(data(relative)); }
};

// What an older door left under other spellings ends up in the host's own
// file, oldest first, and the other file is gone; the host's file keeps
// what it held.
TEST_F(MessageFilesTest, OtherSpellingsAreMovedIntoTheHostsFile) {
  const struct {
    const char* name;
    const char* other;  // the file an older door wrote
  } cases[] = {
      {"both upper case", "MSGS/N002.MSG"},
      {"the directory right, the name not", "msgs/N002.MSG"},
      {"the name right, the directory not", "MSGS/n002.msg"},
      {"mixed", "Msgs/N002.Msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data("msgs"));
    std::filesystem::remove_all(data("MSGS"));
    std::filesystem::remove_all(data("Msgs"));
    write("msgs/n002.msg", "host's own\r\n");
    write(c.other, "left by an older door\r\n");
    send_node_message(rt, 2, "new\r\n");
    EXPECT_BYTES_EQ("host's own\r\nleft by an older door\r\nnew\r\n",
                    host::read_all(data("msgs/n002.msg")));
    EXPECT_FALSE(exists(c.other));
    EXPECT_EQ(0x0800, node_in_file(2).misc);
  }
}

// A file standing where msgs/ belongs: the telegram is not sent, and the
// reason the error log gets names what is wrong ("File exists" reads as if
// the telegram file itself were in the way).
TEST_F(MessageFilesTest, FileInThePlaceOfTheMessageDirectoryIsNotADirectory) {
  std::filesystem::remove_all(data("msgs"));
  write("msgs", "a file\r\n");
  plat_error error;
  EXPECT_FALSE(send_telegram(rt, 1, "new sale\r\n", TELEGRAM_LOCK_WAIT_MS, &error));
  EXPECT_STREQ("Not a directory", plat_error_reason(error));
  EXPECT_BYTES_EQ("a file\r\n", host::read_all(data("msgs")));
}

// The same for the sysop's telegram file; the host's file and msgs/ are
// made when missing.
TEST_F(MessageFilesTest, TelegramFromAnOlderDoorIsKeptInTheHostsFile) {
  std::filesystem::remove_all(data("msgs"));
  write("MSGS/0001.MSG", "old sale\r\r\n");
  EXPECT_TRUE(send_telegram(rt, 1, "new sale\r\n", TELEGRAM_LOCK_WAIT_MS, DISCARD_ERROR));
  EXPECT_BYTES_EQ("old sale\r\r\nnew sale\r\r\n", host::read_all(data("msgs/0001.msg")));
  EXPECT_FALSE(exists("MSGS/0001.MSG"));
  EXPECT_TRUE(exists("MSGS"));  // the empty directory is the sysop's to remove
}

// A file of another spelling that another process holds locked is left
// whole for a later message; the new message goes in at once.
TEST_F(MessageFilesTest, LockedOtherSpellingWaitsForTheNextMessage) {
  write("MSGS/N002.MSG", "older\r\n");
  {
    support::held_lock older_door(data("MSGS/N002.MSG"));
    send_node_message(rt, 2, "first\r\n");
    EXPECT_BYTES_EQ("first\r\n", host::read_all(data("msgs/n002.msg")));
    EXPECT_BYTES_EQ("older\r\n", host::read_all(data("MSGS/N002.MSG")));
  }
  send_node_message(rt, 2, "second\r\n");
  EXPECT_BYTES_EQ("first\r\nolder\r\nsecond\r\n", host::read_all(data("msgs/n002.msg")));
  EXPECT_FALSE(exists("MSGS/N002.MSG"));
}

// The host opens no other spelling: the door creates exactly its names.
TEST_F(MessageFilesTest, HostNamesAreExactlyLowerCase) {
  rt.session.data_path = root + "/DATA/";  // the host's own line 6 in another case
  std::filesystem::remove_all(data("msgs"));
  send_node_message(rt, 2, "x");
  EXPECT_TRUE(send_telegram(rt, 7, "y", TELEGRAM_LOCK_WAIT_MS, DISCARD_ERROR));
  EXPECT_EQ((std::vector<std::string>{"0007.msg", "n002.msg"}), [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data("msgs")))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }());
}

// A telegram for user 1 flags, under each record's lock, every node where
// user 1 is on line (in use or quiet) and that lacks the flag; no other
// byte of any record changes.
TEST_F(MessageFilesTest, TelegramFlagsEveryNodeTheUserIsOnLineAt) {
  node_record busy = node_of(3, 1, 1, 0x0020, 7, 0xFFFF, 2);  // every field set
  busy.extra[0] = 0xDE, busy.extra[3] = 0xEF;
  set_nodes({
      busy,                      // 1: user 1 in use
      node_of(4, 1, 0, 0x0800),  // 2: user 1 quiet, a node message waiting
      node_of(0, 1),             // 3: waiting for a call (user 1 was the last)
      node_of(3, 2),             // 4: another user
      node_of(3, 1, 0, 0x0008),  // 5: user 1, already flagged
      node_of(10, 1),            // 6: user 1 logging out
  });
  std::string before = host::read_all(node_file());
  EXPECT_TRUE(send_telegram(rt, 1, "sale\r\n", TELEGRAM_LOCK_WAIT_MS, DISCARD_ERROR));
  std::string expected = before;
  expected[0 * NODE_RECORD_SIZE + 7] |= 0x08;
  expected[1 * NODE_RECORD_SIZE + 7] |= 0x08;
  EXPECT_BYTES_EQ(expected, host::read_all(node_file()));
  EXPECT_BYTES_EQ("", take_output());
}

// A record another process holds (the host writing it) is not written
// over: that node goes unflagged, the others are flagged.
TEST_F(MessageFilesTest, RecordLockedByTheHostIsNotWrittenOver) {
  set_nodes({node_of(3, 1), node_of(3, 1)});
  {
    support::held_lock host_writing(node_file(), host::node_record_range(1));
    EXPECT_TRUE(send_telegram(rt, 1, "sale\r\n", TELEGRAM_LOCK_WAIT_MS, DISCARD_ERROR));
  }
  EXPECT_EQ(0, node_in_file(1).misc);
  EXPECT_EQ(NODE_TELEGRAM_WAITING, node_in_file(2).misc);
  EXPECT_TRUE(host::lockable_by_other_process(node_file(), 2));  // no lock left behind
}

}  // namespace
