// The bad-code log's lock held by another program for longer than a door
// waits for it (five seconds): the line is not written, the log is left as
// it was, and the caller is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/e2e/sale_session.h"

namespace {

using namespace support;
using clock_type = std::chrono::steady_clock;

TEST(LogLock, LogLockedTooLongIsNotWrittenAndTheCallerIsTold) {
  scratch_tree tree = sale::caller_tree();
  const std::string log = tree.door_dir() + "/badcodes.log";
  write_file(log, "old line\r\r\n");
  // The whole-file write lock every door takes for an append, held here
  // (another open file description: it shuts the door out).
  int fd = open(log.c_str(), O_WRONLY | O_CLOEXEC);  // not inherited by the door
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &lock));

  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  clock_type::time_point start = clock_type::now();
  c.door.send("ZZZ9999\r");
  ASSERT_TRUE(c.door.expect("[Hit a key] ", std::chrono::seconds(15)));
  double waited = std::chrono::duration<double>(clock_type::now() - start).count();
  EXPECT_GE(waited, 4.9);
  EXPECT_LE(waited, 8.0);
  EXPECT_BYTES_CONTAIN(c.door.transcript(),
                       "The bad-code log badcodes.log could not be written; please tell the "
                       "sysop.");
  EXPECT_BYTES_EQ("old line\r\r\n", read_file(log));

  // Once the lock is gone the next wrong code is logged at once.
  close(fd);
  c.step(" ", "Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  c.step("ZZZ9998\r", "[Hit a key] ");
  EXPECT_BYTES_CONTAIN(read_file(log).substr(11), " ZZZ9998 \r\r\n");
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
}

}  // namespace
