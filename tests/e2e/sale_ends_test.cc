// A visit that ends any way but Q, at the real door: a level granted is
// logged once, as Q logs it (the revenue-log line and the sysop's
// telegram); a code accepted but not yet granted goes back to the head of
// its list and the sysop's error log says so. One code per visit: keys 1
// and 2 after a sale take no other code.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>

#include "tests/e2e/error_log_lines.h"
#include "tests/e2e/sale_session.h"

namespace {

using namespace support;

const std::string NAME_FIELD = "JOHN DOE                 ";  // filled to 25 columns
const std::string CODE = "XVSXVCX";                          // in the sample $10 list

// How a visit ends without Q, and what the door must see to end.
struct way_out {
  const char* name;
  io_mode mode;
  int time_left;  // XTRN.DAT's seconds left; 0 keeps the sample's
  std::function<void(sale::caller&)> end;
};

void PrintTo(const way_out& way, std::ostream* os) { *os << way.name; }

const way_out WAYS_OUT[] = {
    {"terminal closed", io_mode::pty, 0, [](sale::caller& c) { c.door.hang_up(); }},
    {"input ended", io_mode::pipes, 0, [](sale::caller& c) { c.door.close_input(); }},
    {"SIGTERM", io_mode::pty, 0, [](sale::caller& c) { c.door.signal(SIGTERM); }},
    {"SIGHUP", io_mode::pty, 0, [](sale::caller& c) { c.door.signal(SIGHUP); }},
    // The caller's time runs out while the door waits for him.
    {"time used up", io_mode::pty, 10,
     [](sale::caller& c) { c.wait_for("Time's up.", std::chrono::seconds(20)); }},
};

std::string sale_telegram(const tm& m) {
  return "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1y" + CODE +
         " \1n\1gfor choice #\1h\1y1 \1n\1gon \1h\1y" + sale::month_day(m) + " \1n\1gat \1h\1y" +
         sale::hour_minute(m) + "\1n\r\r\n";
}

class SaleEnds : public ::testing::TestWithParam<way_out> {
 protected:
  scratch_tree tree = sale::caller_tree();
  const std::string door = tree.door_dir() + "/";
  const std::string old_list = read_file(door + "1000zuzi.dat");
  std::vector<std::string> others = [this] {
    std::vector<std::string> codes = split_lines(old_list);
    std::erase(codes, CODE);
    return codes;
  }();

  void SetUp() override {
    if (GetParam().time_left > 0)
      replace_line(tree.node_dir(2) + "/xtrn.dat", XTRN_TIME_LEFT,
                   std::to_string(GetParam().time_left));
  }
  // A visit that redeems CODE, chooses level 1 when `choose` and goes back
  // to the menu, then ends the parameter's way; the door must exit with 0.
  void visit(bool choose) {
    sale::caller c(tree, 2, GetParam().mode);
    c.wait_for("Your choice? ");
    c.step("1", sale::CODE_PROMPT);
    c.step(CODE + "\r", sale::LEVEL_PROMPT);
    EXPECT_BYTES_EQ(sale::list_bytes(others), read_file(door + "1000zuzi.dat"));  // taken
    if (choose) {
      c.step("1\r", "[Hit a key] ");
      c.step(" ", "Your choice? ");
    }
    GetParam().end(c);
    EXPECT_EQ(exited_with(0), c.door.wait_exit(std::chrono::seconds(20)));
  }
};

TEST_P(SaleEnds, GrantedLevelIsLoggedOnce) {
  sale::clock_window clock;
  visit(true);
  clock.close();
  EXPECT_BYTES_EQ(sale::list_bytes(others), read_file(door + "1000zuzi.dat"));
  EXPECT_TRUE(file_exists(tree.node_dir(2) + "/MODUSER.DAT"));
  std::string log = read_file(door + "tolldoor.log");
  EXPECT_TRUE(clock.any_minute(log, [](const tm& m) {
    return sale::date_time(m) + " #0002 " + NAME_FIELD + " " + CODE + "  1  $10.00  $07.50\r\r\n";
  })) << escape_bytes(log);
  std::string telegram = read_file(tree.data_dir() + "/msgs/0001.msg");
  EXPECT_TRUE(clock.any_minute(telegram, sale_telegram)) << escape_bytes(telegram);
  EXPECT_FALSE(file_exists(door + "TOLLERR.LOG"));  // nothing went wrong
}

TEST_P(SaleEnds, CodeNotYetGrantedGoesBack) {
  sale::clock_window clock;
  visit(false);
  clock.close();
  // At the head of the list, the other codes after it as a text stream
  // reads them (as the sysop's add writes the list).
  std::string back = CODE + "\r\r\n";
  for (const std::string& code : others) back += code + "\r\n";
  EXPECT_BYTES_EQ(back, read_file(door + "1000zuzi.dat"));
  EXPECT_EQ(std::vector<std::string>{"node 2 #0002 JOHN DOE: Code " + CODE +
                                     " put back at the top of 1000zuzi.dat: the visit ended "
                                     "before a level was granted"},
            errlog::entries(door, clock.before, clock.after));
  EXPECT_FALSE(file_exists(door + "tolldoor.log"));
  EXPECT_FALSE(file_exists(tree.data_dir() + "/msgs/0001.msg"));
  EXPECT_FALSE(file_exists(tree.node_dir(2) + "/MODUSER.DAT"));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, SaleEnds, ::testing::ValuesIn(WAYS_OUT),
                         [](const ::testing::TestParamInfo<way_out>& info) {
                           std::string name = info.param.name;
                           std::erase(name, ' ');
                           return name;
                         });

// After a sale keys 1 and 2 say one line, touch no file, and keep the first
// sale, which Q then logs once.
TEST(OneCodePerVisit, KeysOneAndTwoAfterASaleTakeNoCode) {
  scratch_tree tree = sale::caller_tree();
  const std::string door = tree.door_dir() + "/";
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  c.step(CODE + "\r", sale::LEVEL_PROMPT);
  c.step("1\r", "[Hit a key] ");
  c.step(" ", "Your choice? ");
  auto before = snapshot_dir(tree.root());
  for (const char* key : {"1", "2"}) {
    SCOPED_TRACE(key);
    std::string shown = c.step(key, "[Hit a key] ");
    EXPECT_BYTES_EQ(screens::echo(screens::terminal::plain, key[0]) +
                        "\r\r\nOne code per visit; redeem your next code when you enter the door "
                        "again.\r\r\n[Hit a key] ",
                    shown);
    c.step(" ", "Your choice? ");
  }
  EXPECT_EQ(before, snapshot_dir(tree.root()));
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();
  std::vector<std::string> log = split_lines(read_file(door + "tolldoor.log"));
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(" #0002 " + NAME_FIELD + " " + CODE + "  1  $10.00  $07.50", log[0].substr(16));
  EXPECT_EQ(1u, split_lines(read_file(tree.data_dir() + "/msgs/0001.msg")).size());
  EXPECT_EQ("50", split_lines(read_file(tree.node_dir(2) + "/MODUSER.DAT"))[1]);  // Bronze's level
}

}  // namespace
