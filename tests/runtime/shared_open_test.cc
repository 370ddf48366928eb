#include "runtime/shared_open.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "tests/fixture/runtime_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

class SharedOpenTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    path = dir + "/NAME.DAT";
    std::ofstream(path) << "data";
  }

  // Another process opens the file with `share` and keeps it for hold_ms.
  // Returns once the other process has it.
  pid_t hold_elsewhere(plat_share share, unsigned access, int hold_ms) {
    int ready[2];
    EXPECT_EQ(0, pipe(ready));
    pid_t pid = fork();
    if (pid == 0) {
      int fd = plat_open(path, access, share, nullptr);
      char ok = fd >= 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      usleep(useconds_t(hold_ms) * 1000);
      _exit(0);
    }
    char ok = 0;
    EXPECT_EQ(1, read(ready[0], &ok, 1));
    EXPECT_EQ('y', ok);
    close(ready[0]);
    close(ready[1]);
    return pid;
  }

  static void reap(pid_t pid) {
    int status;
    waitpid(pid, &status, 0);
  }

  support::scratch_dir scratch{"open"};
  std::string dir = scratch.root(), path;
};

TEST_F(SharedOpenTest, BriefHoldIsWaitedOutSilently) {
  pid_t holder = hold_elsewhere(PLAT_DENY_ALL, PLAT_READ_WRITE, 150);
  int fd = open_shared(rt, path, PLAT_READ, DISCARD_ERROR);
  EXPECT_GE(fd, 0);
  plat_close(fd);
  // 150 ms is about 13 refusals: under 26 there is no notice.
  EXPECT_BYTES_EQ("", take_output());
  reap(holder);
}

TEST_F(SharedOpenTest, LongHoldShowsTheCollisionNotice) {
  pid_t holder = hold_elsewhere(PLAT_DENY_ALL, PLAT_READ_WRITE, 1500);
  int fd = open_shared(rt, path, PLAT_READ, DISCARD_ERROR);
  EXPECT_GE(fd, 0);
  plat_close(fd);
  std::string out = take_output();
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(out, m,
                       std::regex("\r\r\nNOPEN COLLISION - File: (.*) Count: (\\d+)\r\r\n")))
      << support::escape_bytes(out);
  EXPECT_EQ(path, m[1].str());
  int count = std::stoi(m[2].str());
  EXPECT_GE(count, 26);
  EXPECT_LE(count, 50);
  reap(holder);
}

// The collision notice fills the page, and the caller is found gone at its
// pause: the visit ends after the file was opened, and the unwinding lets
// go of it and its sharing lock, so the closing that follows finds the
// file free.
TEST_F(SharedOpenTest, VisitEndingAtTheNoticeLeavesTheFileUnlocked) {
  pid_t holder = hold_elsewhere(PLAT_DENY_ALL, PLAT_READ_WRITE, 1500);
  rt.output.line_count = int8_t(rt.session.screen_rows -
                                3);  // the notice's second line feed pauses
  fixture::hangup_at_end = true;
  EXPECT_EQ(0, end_of_visit([this] { open_shared(rt, path, PLAT_READ, DISCARD_ERROR); }));
  EXPECT_TRUE(take_output().ends_with("[Hit a key] "));
  reap(holder);
  int fd = plat_open(path, PLAT_READ_WRITE, PLAT_DENY_ALL, nullptr);
  EXPECT_GE(fd, 0) << "the file is still held by this process";
  if (fd >= 0) plat_close(fd);
}

TEST_F(SharedOpenTest, HoldThroughAllAttemptsIsAccessDenied) {
  pid_t holder = hold_elsewhere(PLAT_DENY_ALL, PLAT_READ_WRITE, 4000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, open_shared(rt, path, PLAT_READ, DISCARD_ERROR));
  auto took = std::chrono::steady_clock::now() - start;
  // 40 pauses of 50 ms, and no collision notice at 51 refusals.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_BYTES_EQ("\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a", take_output());
  kill(holder, SIGKILL);
  reap(holder);
}

TEST_F(SharedOpenTest, ReadersShareButWritersWait) {
  pid_t holder = hold_elsewhere(PLAT_DENY_WRITE, PLAT_READ, 3000);
  int fd = open_shared(rt, path, PLAT_READ, DISCARD_ERROR);  // deny-write lets readers in at once
  EXPECT_GE(fd, 0);
  plat_close(fd);
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_EQ(-1, open_shared(rt, path, PLAT_WRITE | PLAT_APPEND, DISCARD_ERROR));
  EXPECT_NE(std::string::npos, take_output().find("NOPEN: ACCESS DENIED"));
  kill(holder, SIGKILL);
  reap(holder);
}

TEST_F(SharedOpenTest, MissingFileFailsAtOnceAndCreateMakesIt) {
  EXPECT_EQ(-1, open_shared(rt, dir + "/missing.dat", PLAT_READ, DISCARD_ERROR));
  EXPECT_EQ(-1, open_shared(rt, dir + "/nodir/x.dat", PLAT_READ, DISCARD_ERROR));
  EXPECT_BYTES_EQ("", take_output());
  int fd = open_shared(rt, dir + "/MSGS.DAT", PLAT_WRITE | PLAT_CREATE | PLAT_APPEND,
                       DISCARD_ERROR);
  ASSERT_GE(fd, 0);
  plat_close(fd);
  EXPECT_TRUE(plat_file_exists(dir + "/msgs.dat"));  // letter case does not matter
}

TEST_F(SharedOpenTest, FileExistsOnlyForPlainFiles) {
  EXPECT_TRUE(plat_file_exists(path));
  EXPECT_FALSE(plat_file_exists(dir));
  EXPECT_FALSE(plat_file_exists(dir + "/nothing"));
}

}  // namespace
