// The visit closed by the runtime's own ends, on the test clock: the
// inactivity time-out and the caller's time used up, after a level was
// granted (the sale logged as Q logs it) and at the level prompt (the code
// back at the head of its list); and Q's accounting never run twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "door/finish_sale.h"
#include "door/menu.h"
#include "door/redeem.h"
#include "runtime/error_log.h"
#include "tests/door/sale_fixture.h"
#include "tests/fixture/exit_capture.h"

namespace {

class VisitEndTest : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    write("1000zuzi.cfg", level_file({{"Bronze", "0", "30"}}));
    write("1000zuzi.dat", "ABC1234\r\nXYZ9876\r\n");
    write("2500zuzi.dat", "GHI9012\r\n");
  }
};

// Both lists run low: the telegram warns of each, as Q's does.
const std::string WARNINGS =
    "\1h\1rWARNING: There are only \1h\1y1 \1h\1r$10 redemption codes left!\r\r\n"
    "\1h\1rWARNING: There are only \1h\1y1 \1h\1r$25 redemption codes left!\r\r\n";

std::string sale_telegram(const std::string& minute) {
  return "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234 \1n\1gfor choice #\1h\1y1 \1n\1gon "
         "\1h\1y03-15 \1n\1gat \1h\1y14:" +
         minute + "\1n\r\r\n" + WARNINGS;
}

TEST_F(VisitEndTest, RuntimeEndsCloseTheVisit) {
  const struct {
    const char* name;
    uint16_t time_left;
    const char* last_words;
    const char* minute;  // the clock when the door ends: 14:05 and 120 s idle, or 61 s
    const char* second;
  } ends[] = {
      {"inactivity", 3600, "\r\r\nInactive too long.\r\r\n", "07", "00"},
      {"time used up", 60, "\r\nTime's up.\r\n", "06", "01"},
  };
  for (const auto& end : ends) {
    for (bool granted : {true, false}) {
      SCOPED_TRACE(std::string(end.name) + (granted ? ", level granted" : ", at the level prompt"));
      SetUp();  // a fresh door directory and visit for each case
      rt.session.time_left = end.time_left;
      type(granted ? "1ABC1234\r1\r " : "1ABC1234\r");
      idle(200000);
      exit_capture run = run_to_exit(
          rt, [this] { main_menu(context); }, [this] { close_visit(context, false); });
      EXPECT_EQ(0, run.exit_code);
      EXPECT_TRUE(run.output.ends_with(end.last_words)) << support::escape_bytes(run.output);
      if (granted) {
        EXPECT_BYTES_EQ(std::string("03-15-1994 14:") + end.minute +
                            " #0012 JOHN DOE                  ABC1234  1  $10.00  $07.50\r\r\n",
                        read("tolldoor.log"));
        EXPECT_BYTES_EQ(sale_telegram(end.minute), telegram());
        EXPECT_BYTES_EQ("XYZ9876\r\r\n", read("1000zuzi.dat"));
        EXPECT_FALSE(exists("TOLLERR.LOG"));
      } else {
        EXPECT_FALSE(exists("tolldoor.log"));
        EXPECT_FALSE(exists(dir + "/data/msgs/0001.msg"));
        EXPECT_BYTES_EQ("ABC1234\r\r\nXYZ9876\r\n", read("1000zuzi.dat"));
        EXPECT_BYTES_EQ(std::string("03-15-1994 14:") + end.minute + ":" + end.second +
                            " node 1 #0012 JOHN DOE: Code ABC1234 put back at the top of "
                            "1000zuzi.dat: the visit ended before a level was granted\r\n",
                        read("TOLLERR.LOG"));
      }
      TearDown();
    }
  }
}

// The caller hangs up at the pause after Q's fault message: the runtime's
// end finds the visit closed and logs nothing again.
TEST_F(VisitEndTest, HangUpDuringQsAccountingLogsTheSaleOnce) {
  type("1ABC1234\r1\r Q");
  fixture::hangup_at_end = true;  // the pause after the fault message meets the hang-up
  set_text(context.settings.revenue_log_path, "no/such/dir/tolldoor.log");
  exit_capture run = run_to_exit(
      rt, [this] { main_menu(context); }, [this] { close_visit(context, false); });
  EXPECT_EQ(0, run.exit_code);
  EXPECT_TRUE(run.output.ends_with("please tell the sysop.\r\r\n[Hit a key] "))
      << support::escape_bytes(run.output);
  EXPECT_BYTES_EQ(sale_telegram("05"), telegram());
  EXPECT_BYTES_EQ(
      "03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Sale of code ABC1234 not written to the "
      "revenue log no/such/dir/tolldoor.log: No such file or directory; the next door "
      "to start writes it\r\n",
      read("TOLLERR.LOG"));
  EXPECT_BYTES_EQ("XYZ9876\r\r\n", read("1000zuzi.dat"));  // a granted code never goes back
}

// Another program's whole-file write lock on a list file, on an open file
// description of its own (the door's opens conflict with it), dropped when
// the caller's line goes dead: the closing after it must find the list free.
int other_programs_lock = -1;

bool lock_then_dead_sink(const uint8_t* data, size_t length) {
  fixture::output_sink(data, length);
  if (fixture::captured.find("is in use...") == std::string::npos) return true;
  struct flock unlock = {};
  unlock.l_type = F_UNLCK;
  unlock.l_whence = SEEK_SET;
  fcntl(other_programs_lock, F_OFD_SETLK, &unlock);
  return false;  // the caller is gone: the notice of the wait never reaches him
}

// A code taken for which no level was granted, then the sysop's count of
// its list, which another program holds locked: the door holds the lock
// file and waits for the list's own lock, and the caller is found gone when
// the door tells him of the wait. The visit's closing puts the code back
// at once: it must not wait for the lock file its own door still holds.
TEST_F(VisitEndTest, HangUpInsideALockWaitClosesWithoutWaitingForItsOwnLock) {
  rt.session.node_path = dir + "/no/such/node/";  // no MODUSER.DAT: no level is granted
  type("ABC1234\r1\r ");
  redeem_code(context, code_list_10);
  take_output();
  ASSERT_EQ(1, context.sale.redeem_state);
  ASSERT_EQ(0, context.sale.chosen_level);
  ASSERT_BYTES_EQ("XYZ9876\r\r\n", read("1000zuzi.dat"));

  other_programs_lock = open((dir + "/1000zuzi.dat").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_LE(0, other_programs_lock);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(other_programs_lock, F_OFD_SETLK, &lock));
  rt.session.security_level = SYSOP_LEVEL;
  platform.output_sink = lock_then_dead_sink;
  auto start = std::chrono::steady_clock::now();
  exit_capture run = run_to_exit(
      rt, [this] { run_menu_key(context, '('); }, [this] { close_visit(context, false); });
  auto took = std::chrono::steady_clock::now() - start;
  close(other_programs_lock);
  EXPECT_EQ(0, run.exit_code);
  EXPECT_BYTES_EQ("ABC1234\r\r\nXYZ9876\r\n", read("1000zuzi.dat"));
  EXPECT_BYTES_EQ(
      "03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Code ABC1234 sold, but MODUSER.DAT "
      "could not be written: " +
          dir +
          "/no/such/node/MODUSER.DAT: No such file or "
          "directory\r\n"
          "03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Code ABC1234 put back at the top of "
          "1000zuzi.dat: the visit ended before a level was granted\r\n",
      read("TOLLERR.LOG"));
  // The lock's quiet moment is waited for, the closing's patience is not.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

}  // namespace
