// The sysop's error log and the door's closing on the runtime's ends.
#include "runtime/error_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fixture/exit_capture.h"
#include "tests/support/scratch_dir.h"

namespace {

class ErrorLogTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    rt.session.node_number = 7;
    rt.session.caller_number = 42;
    std::snprintf(rt.session.caller_name, sizeof rt.session.caller_name, "JOHN DOE");
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  support::scratch_dir scratch{"errlog"};
  std::string dir = scratch.root();
};

TEST_F(ErrorLogTest, LineLayoutAndNoControlBytes) {
  plat_local_time t{2026, 3, 5, 9, 7};
  t.second = 4;
  EXPECT_BYTES_EQ("03-05-2026 09:07:04 node 7 #0042 JOHN DOE: MODUSER.DAT not written\r\n",
                  error_log_line(rt.session, t, "MODUSER.DAT not written"));
  // A line end in a file name or codes in a name cannot split or colour the entry.
  std::snprintf(rt.session.caller_name, sizeof rt.session.caller_name, "EVIL\1r%s",
                support::ERASE_SCREEN.c_str());
  EXPECT_BYTES_EQ("03-05-2026 09:07:04 node 7 #0042 EVIL?r?[2J: cannot open a?b\r\n",
                  error_log_line(rt.session, t, "cannot open a\nb"));
}

TEST_F(ErrorLogTest, EachCallAppendsOneLineAndAMissingDirectoryIsNotFatal) {
  rt.error_log.path = dir + "/TOLLERR.LOG";
  log_error(rt, "first %s: %d", "fault", 1);
  log_error(rt, "second");
  plat_local_time now = plat_localtime(platform.wall_seconds());  // the test clock stands still
  EXPECT_BYTES_EQ(error_log_line(rt.session, now, "first fault: 1") +
                      error_log_line(rt.session, now, "second"),
                  read(rt.error_log.path));
  rt.error_log.path = dir + "/no/such/TOLLERR.LOG";
  log_error(rt, "lost");  // nothing to check but that the door goes on
  EXPECT_FALSE(std::filesystem::exists(rt.error_log.path));
}

TEST_F(ErrorLogTest, FailureReasonIsTheSystemsOwn) {
  plat_error error;
  EXPECT_LT(plat_open(dir + "/missing", PLAT_READ, PLAT_DENY_NONE, &error), 0);
  EXPECT_EQ(PLAT_NOT_FOUND, error.kind);
  EXPECT_STREQ("No such file or directory", plat_error_reason(error));
  // Tidying up what is not there has a failure of its own, and leaves the
  // reason of the failure itself as it was.
  EXPECT_LT(plat_open(dir, PLAT_READ, PLAT_DENY_NONE, &error), 0);
  plat_error tidied = plat_unlink(dir + "/never-made.tmp");
  EXPECT_EQ(PLAT_NOT_FOUND, tidied.kind);
  EXPECT_EQ(PLAT_NOT_A_FILE, error.kind);
  EXPECT_STREQ("Is a directory", plat_error_reason(error));
  // A failure the system gave no reason for says so.
  EXPECT_STREQ("unknown reason", plat_error_reason(PLAT_FAILED));
}

// The caller found gone while output is flushed ends the door through the
// closing, once; what the closing writes to the gone caller is dropped.
TEST_F(ErrorLogTest, CallerGoneRunsTheClosingOnce) {
  exit_capture run = run_to_exit(
      rt,
      [&] {
        platform.output_sink = [](const uint8_t*, size_t) { return false; };
        out_text(rt, "menu");
        out_flush(rt);
      },
      [&] {
        std::fputs("closing\n", stderr);
        out_text(rt, "a telegram could not be written");
        out_flush(rt);  // dead: dropped, no second exit
        std::fputs("closed\n", stderr);
      });
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("closing\nclosed\n", run.output);
}

// A closing that meets an end of its own (its pause finding the caller
// gone) stops there with that end's code; the closing is not run again.
TEST_F(ErrorLogTest, AnEndInsideTheClosingCutsItShort) {
  static int runs = 0;
  runs = 0;
  std::function<void()> closing = [&] {
    ++runs;
    out_text(rt, "telegram written");
    end_visit(3);
  };
  EXPECT_EQ(3, runtime_finish(rt, 0, closing));
  EXPECT_EQ(0, runtime_finish(rt, 0, closing));
  EXPECT_EQ(1, runs);
  EXPECT_BYTES_EQ("telegram written", take_output());
}

}  // namespace
