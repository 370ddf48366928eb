// The closing of a visit done before the host's SIGTERM: the host sends
// SIGHUP, then SIGTERM and SIGKILL each after a wait of 4 to 5.5 s.
// Whatever the visit must record (a code put back, the sale's line) is on
// disk within four seconds of SIGHUP whoever holds a lock, and what could
// not be done in time is completed by the next program that starts (here
// the sysop's tool). A granted sale under the log's lock is tested through
// the host double (todays_host_test.cc).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/sale_session.h"

namespace {

using namespace support;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// SIGHUP to the door's end, at most: the host's shortest wait for SIGTERM.
constexpr milliseconds CLOSING_LIMIT{4000};

// An open file description of `path` holding the whole-file write lock the
// door takes (OFD locks: the door's own open conflicts with it). Closed,
// and so released, when dropped.
struct held_file_lock {
  int fd = -1;
  explicit held_file_lock(const std::string& path) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) != 0) release();
  }
  bool held() const { return fd >= 0; }
  void release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ~held_file_lock() { release(); }
};

// Hangs up and returns how long the door took to end after it.
milliseconds hang_up_and_time(sale::caller& c) {
  clock_type::time_point start = clock_type::now();
  c.door.hang_up();
  std::optional<exit_status> status = c.door.wait_exit(std::chrono::seconds(40));
  EXPECT_EQ(exited_with(0), status);
  return std::chrono::duration_cast<milliseconds>(clock_type::now() - start);
}

// The next program to start in the door's directory: the sysop's count.
void run_next_tool(const scratch_tree& tree) {
  process_options options;
  options.argv = {codes_path(), "count"};
  options.cwd = tree.door_dir();
  run_result r = run_program(options);
  EXPECT_EQ(exited_with(0), r.status) << r.err;
}

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ClosingDeadline, CodeGoesBackWhenTheListIsLockedAtTheHangUp) {
  scratch_tree tree = sale::caller_tree();
  const std::string list = tree.door_dir() + "/1000zuzi.dat";
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  c.step("86U5ZLB\r", sale::LEVEL_PROMPT);
  ASSERT_EQ(std::string::npos, read_file(list).find("86U5ZLB"));
  // Another program holds the list's lock from before the hang-up until
  // long after the door would have been killed.
  held_file_lock lock(tree.door_dir() + "/1000zuzi.lck");
  ASSERT_TRUE(lock.held());
  milliseconds took = hang_up_and_time(c);
  EXPECT_LE(took, CLOSING_LIMIT) << "the door would have been killed before it ended";
  lock.release();
  run_next_tool(tree);
  EXPECT_EQ(1, occurrences(read_file(list), "86U5ZLB")) << escape_bytes(read_file(list));
}

// The caller hangs up while his own door holds the $10 list's lock file
// and waits for the list file's own lock (the sysop's count of the list,
// the list locked by another program for a second): the closing that puts
// his code back must not wait for the lock its own process holds.
TEST(ClosingDeadline, ClosingDuringTheDoorsOwnLockWaitDoesNotWaitOnItself) {
  scratch_tree tree = sale::caller_tree();
  screens::set_terminal(tree, 1, screens::TERMINALS[2]);
  const std::string list = tree.door_dir() + "/1000zuzi.dat";
  // No MODUSER.DAT can be written: the code is taken, no level granted.
  ASSERT_EQ(0, mkdir((tree.root() + "/node1/MODUSER.DAT").c_str(), 0755));
  sale::caller c(tree, 1);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  c.step("86U5ZLB\r", sale::LEVEL_PROMPT);
  c.step("1\r", "[Hit a key] ");
  c.step(" ", "Your choice? ");
  ASSERT_EQ(std::string::npos, read_file(list).find("86U5ZLB"));

  auto other_program = std::make_unique<held_file_lock>(list);
  ASSERT_TRUE(other_program->held());
  // The hang-up comes before the door tells of the wait: its notice finds
  // the caller gone, inside the wait.
  c.door.send("(");
  std::this_thread::sleep_for(milliseconds(100));
  std::thread release([&other_program] {
    std::this_thread::sleep_for(milliseconds(1000));
    other_program->release();
  });
  milliseconds took = hang_up_and_time(c);
  release.join();
  EXPECT_LE(took, CLOSING_LIMIT) << "the closing waited for its own lock";
  EXPECT_EQ(1, occurrences(read_file(list), "86U5ZLB")) << escape_bytes(read_file(list));
}

}  // namespace
