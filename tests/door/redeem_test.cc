#include "door/redeem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "door/finish_sale.h"
#include "door/menu.h"
#include "runtime/error_log.h"
#include "tests/door/sale_fixture.h"
#include "tests/fixture/exit_capture.h"

namespace {

class RedeemTest : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    write("1000zuzi.cfg", level_file({{"Bronze", "0", "30"}, {"Adult", "21", "30"}}));
    write("2500zuzi.cfg", level_file({{"Gold", "0", "90"}}));
  }
};

const std::string LEVELS_10 = "\r\r\nLevels:\r\r\n\r\r\n1) Bronze\r\r\n\r\r\nChoice?";

TEST_F(RedeemTest, SaleTakesTheCodeOutAndGoesStraightToTheLevels) {
  write("1000zuzi.dat", "ABC1234\r\nXYZ9876\r\nabc1234\r\n");
  type("abc1234\r1\r ");
  redeem_code(context, code_list_10);
  EXPECT_BYTES_EQ("\r\r\nCode: abc1234\r\r\nAccepted.Accepted." + LEVELS_10 +
                      "1\r\r\n\r\r\nGranted.\r\r\n" + PAUSE,
                  take_output());
  EXPECT_EQ(1, context.sale.redeem_state);
  EXPECT_EQ(10.0f, context.sale.sale_price);
  EXPECT_STREQ("abc1234", context.sale.sold_code);
  EXPECT_EQ(1, context.sale.chosen_level);
  EXPECT_BYTES_EQ("XYZ9876\r\r\n", read("1000zuzi.dat"));
  EXPECT_BYTES_EQ("ABC1234\r\nXYZ9876\r\nabc1234\r\n", read("1000zuzi.!!!"));
  EXPECT_FALSE(exists("badcodes.log"));
}

TEST_F(RedeemTest, ShortCodeTouchesNoFile) {
  write("1000zuzi.dat", "ABC1234\r\n");
  auto before = snapshot();
  type("ABC123\r");
  redeem_code(context, code_list_10);
  EXPECT_BYTES_EQ("\r\r\nCode: ABC123\r\r\n", take_output());
  EXPECT_EQ(before, snapshot());
  EXPECT_EQ(0, context.sale.redeem_state);
}

TEST_F(RedeemTest, WrongCodeIsToldAndLogged) {
  const struct {
    const code_list& list;
    const char* line;
  } cases[] = {
      {code_list_10,
       "* INVALID $10 CODE * 03-15-1994 14:05 #0012 JOHN DOE                  QQQ9999 \r\r\n"},
      {code_list_25,
       "* INVALID $25 CODE * 03-15-1994 14:05 #0012 JOHN DOE                  QQQ9999 \r\r\n"},
  };
  std::string log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.name);
    write(c.list.list_file, "ABC1234\r\nXY\r\n");
    type("QQQ9999\r ");
    redeem_code(context, c.list);
    EXPECT_BYTES_EQ("\r\r\nCode: QQQ9999\r\r\n\r\r\nRejected.\r\r\n" + PAUSE, take_output());
    log += c.line;
    EXPECT_BYTES_EQ(log, read("badcodes.log"));
    EXPECT_EQ(0, context.sale.redeem_state);
    // The attempt still rewrites the list: the short line is gone.
    EXPECT_BYTES_EQ("ABC1234\r\r\n", read(c.list.list_file));
  }
}

// One code per visit: after a sale keys 1 and 2 ask for no code and touch
// no file; the first sale stays the visit's.
TEST_F(RedeemTest, AfterASaleNoOtherCodeIsTaken) {
  write("1000zuzi.dat", "ABC1234\r\nDEF5678\r\n");
  write("2500zuzi.dat", "GHI9012\r\n");
  type("ABC1234\r1\r ");
  redeem_code(context, code_list_10);
  take_output();
  auto before = snapshot();
  for (const code_list* list : {&code_list_10, &code_list_25}) {
    SCOPED_TRACE(list->name);
    type("DEF5678\r ");  // only the pause's key is taken; the rest stays queued
    redeem_code(context, *list);
    EXPECT_BYTES_EQ(
        "\r\r\nOne code per visit; redeem your next code when you enter the door again.\r\r\n" +
            PAUSE,
        take_output());
    fixture::script.clear();
  }
  EXPECT_EQ(before, snapshot());
  EXPECT_EQ(1, context.sale.redeem_state);
  EXPECT_EQ(1, context.sale.chosen_level);
  EXPECT_STREQ("ABC1234", context.sale.sold_code);
}

// A list that cannot be had is the sysop's fault, not the caller's: his
// code is not called wrong and nothing goes to the bad-code log. A missing
// list is not made, and the error log names it.
TEST_F(RedeemTest, ListThatCannotBeHadIsNotRedeemedFrom) {
  const struct {
    const char* name;
    bool missing;  // else a list that exists but cannot be opened
    const char* logged;
  } cases[] = {
      {"unreadable", false, "the code list 1000zuzi.dat cannot be locked, read or rewritten"},
      {"missing", true,
       "Redemption of $10 code ABC1234 refused, the code not looked up: the code list "
       "1000zuzi.dat is missing\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("1000zuzi.dat");
    std::filesystem::remove("TOLLERR.LOG");
    if (!c.missing) {
      ASSERT_EQ(0, symlink("1000zuzi.dat", "1000zuzi.dat"));
    }
    type("ABC1234\r ");
    redeem_code(context, code_list_10);
    EXPECT_BYTES_EQ(
        "\r\r\nCode: ABC1234\r\r\n\r\r\nRedemption of $10 codes is not available right now; "
        "your code was not used.\r\r\nPlease try again later.\r\r\n" +
            PAUSE,
        take_output());
    EXPECT_EQ(0, context.sale.redeem_state);
    EXPECT_FALSE(exists("badcodes.log"));
    EXPECT_FALSE(exists("1000zuzi.!!!"));
    EXPECT_EQ(!c.missing, std::filesystem::is_symlink("1000zuzi.dat"));
    EXPECT_BYTES_CONTAIN(read("TOLLERR.LOG"), c.logged);
  }
}

TEST_F(RedeemTest, BadCodeLogThatCannotBeOpenedIsTold) {
  set_text(context.settings.bad_code_log_path, "no/such/dir/bad.log");
  write("1000zuzi.dat", "ABC1234\r\n");
  type("QQQ9999\r ");
  redeem_code(context, code_list_10);
  EXPECT_BYTES_EQ(
      "\r\r\nCode: QQQ9999\r\r\n\r\r\nRejected.\r\r\n\r\r\nThe bad-code log no/such/dir/bad.log "
      "could not be written; please tell the\r\r\nsysop.\r\r\n" +
          PAUSE,
      take_output());
}

}  // namespace

namespace {

// A level file that can sell nothing is found before the code is taken:
// the caller keeps his code, and the sysop's error log says why.
TEST_F(RedeemTest, LevelFileThatCannotSellKeepsTheCode) {
  const struct {
    const char* name;
    std::function<void()> make;
    const char* logged;
  } cases[] = {
      {"missing", [] { std::filesystem::remove("1000zuzi.cfg"); },
       "the level file 1000zuzi.cfg is missing"},
      {"no levels", [this] { write("1000zuzi.cfg", "0\r\n"); },
       "the level file 1000zuzi.cfg lists no levels"},
      {"cut short", [this] { write("1000zuzi.cfg", "2\r\nBronze\r\n0\r\n"); },
       "the level file 1000zuzi.cfg holds fewer lines than its count promises"},
      // Today's host would add 705,032,704 credits.
      {"credits the host would wrap",
       [this] {
         write("1000zuzi.cfg",
               "1\r\nBronze\r\n0\r\n5000000000\r\n50\r\nA\r\nB\r\nC\r\nD\r\nE\r\n"
               "F\r\n30\r\n30\r\n");
       },
       "the level file 1000zuzi.cfg, entry 1, holds in its MODUSER.DAT line 1 a number outside "
       "-2147483648 to 2147483647, which the host would read wrong"},
      {"unreadable",
       [] {
         std::filesystem::remove("1000zuzi.cfg");
         EXPECT_EQ(0, symlink("1000zuzi.cfg", "1000zuzi.cfg"));  // exists, cannot be opened
       },
       "the level file 1000zuzi.cfg cannot be read: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("TOLLERR.LOG");
    write("1000zuzi.dat", "ABC1234\r\n");
    c.make();
    type("ABC1234\r ");
    redeem_code(context, code_list_10);
    EXPECT_BYTES_EQ(
        "\r\r\nCode: ABC1234\r\r\n\r\r\nRedemption of $10 codes is not available right "
        "now; your code was not used.\r\r\nPlease try again later.\r\r\n" +
            PAUSE,
        take_output());
    EXPECT_EQ(0, context.sale.redeem_state);
    EXPECT_BYTES_EQ("ABC1234\r\n", read("1000zuzi.dat"));  // not even rewritten
    EXPECT_FALSE(exists("badcodes.log"));
    EXPECT_FALSE(exists("data/msgs/0001.msg"));
    EXPECT_BYTES_EQ(std::string("03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Redemption of $10 code "
                                "ABC1234 refused, the code kept: ") +
                        c.logged + "\r\n",
                    read("TOLLERR.LOG"));
  }
}

// MODUSER.DAT that cannot be written grants nothing: Q leaves without a sale
// line and the code goes back to the head of its list.
TEST_F(RedeemTest, SaleWithoutALevelPutsTheCodeBackOnQ) {
  write("1000zuzi.dat", "ABC1234\r\nXYZ9876\r\n");
  rt.session.node_path = dir + "/no/such/node/";
  type("ABC1234\r1\r ");
  redeem_code(context, code_list_10);
  EXPECT_BYTES_EQ("\r\r\nCode: ABC1234\r\r\nAccepted." + LEVELS_10 +
                      "1\r\r\n\r\r\nSorry, MODUSER.DAT "
                      "could not be written.\r\r\nPlease contact the sysop about your code "
                      "ABC1234.\r\r\n" +
                      PAUSE,
                  take_output());
  EXPECT_EQ(1, context.sale.redeem_state);
  EXPECT_EQ(0, context.sale.chosen_level);
  EXPECT_BYTES_EQ("XYZ9876\r\r\n", read("1000zuzi.dat"));
  exit_capture run = run_to_exit(
      rt, [this] { run_menu_key(context, 'Q'); }, [this] { close_visit(context, false); });
  EXPECT_EQ(0, run.exit_code);
  EXPECT_FALSE(exists("tolldoor.log"));
  EXPECT_BYTES_EQ("ABC1234\r\r\nXYZ9876\r\n",
                  read("1000zuzi.dat"));  // as the sysop's add writes it
  // The telegram tells the whole story: the fault, then the code back in
  // its list (a sysop who added it by hand would list it twice).
  EXPECT_BYTES_EQ(
      "\1h\1rPROBLEM: \1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234\1n\1g, but "
      "MODUSER.DAT could not be written.\1n\r\r\n"
      "\1h\1yPUT BACK: \1n\1gcode \1h\1yABC1234 \1n\1gof \1h\1yJOHN DOE \1n\1gis at the top "
      "of 1000zuzi.dat again (no level was granted); do not add it by hand.\1n\r\r\n",
      telegram());
  EXPECT_BYTES_EQ(
      "03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Code ABC1234 sold, but MODUSER.DAT could "
      "not be written: " +
          dir +
          "/no/such/node/MODUSER.DAT: No such file or directory\r\n"
          "03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Code ABC1234 put back at the top of "
          "1000zuzi.dat: the visit ended before a level was granted\r\n",
      read("TOLLERR.LOG"));
}

// A level file cut short still sells its complete levels, and the caller
// and the sysop are told of the fault; a caller who hangs up at the level
// prompt gets his code back, and the sysop's telegram must say so after the
// fault, or he adds the code by hand and lists it twice.
TEST_F(RedeemTest, HangUpAtTheLevelsOfAShortFileTellsThePutBack) {
  write("1000zuzi.dat", "ABC1234\r\nXYZ9876\r\n");
  write("1000zuzi.cfg", level_file({{"Bronze", "0", "30"}}, 2));
  fixture::hangup_at_end = true;
  type("ABC1234\r");
  exit_capture run = run_to_exit(
      rt, [this] { redeem_code(context, code_list_10); }, [this] { close_visit(context, false); });
  EXPECT_EQ(0, run.exit_code);
  EXPECT_FALSE(exists("tolldoor.log"));
  EXPECT_BYTES_EQ("ABC1234\r\r\nXYZ9876\r\n", read("1000zuzi.dat"));
  EXPECT_BYTES_EQ(
      "\1h\1rPROBLEM: \1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234\1n\1g, but "
      "the level file 1000zuzi.cfg holds fewer lines than its count promises.\1n\r\r\n"
      "\1h\1yPUT BACK: \1n\1gcode \1h\1yABC1234 \1n\1gof \1h\1yJOHN DOE \1n\1gis at the top "
      "of 1000zuzi.dat again (no level was granted); do not add it by hand.\1n\r\r\n",
      telegram());
}

// When the code cannot go back either (here its list's lock file cannot be
// opened), the sysop's telegram says the next door puts it back, so that he
// does not add it too.
TEST_F(RedeemTest, ACodeThatCannotGoBackIsLeftToTheNextDoorAndTheSysopTold) {
  write("1000zuzi.dat", "ABC1234\r\nXYZ9876\r\n");
  rt.session.node_path = dir + "/no/such/node/";
  type("ABC1234\r1\r ");
  redeem_code(context, code_list_10);
  take_output();
  ASSERT_EQ(0, unlink((dir + "/1000zuzi.lck").c_str()));
  ASSERT_EQ(0, mkdir((dir + "/1000zuzi.lck").c_str(), 0755));
  exit_capture run = run_to_exit(
      rt, [this] { run_menu_key(context, 'Q'); }, [this] { close_visit(context, false); });
  EXPECT_EQ(0, run.exit_code);
  EXPECT_BYTES_EQ("XYZ9876\r\r\n", read("1000zuzi.dat"));
  std::string sent = telegram();
  EXPECT_NE(std::string::npos,
            sent.find("\1h\1rPROBLEM: \1n\1gcode \1h\1yABC1234 \1n\1gof \1h\1yJOHN DOE \1n\1gcould "
                      "not be put back into 1000zuzi.dat yet (no level was granted); the next "
                      "door to start puts it back, do not add it by hand.\1n\r\r\n"))
      << sent;
}

}  // namespace
