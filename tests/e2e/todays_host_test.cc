// Whole visits under a stand-in for today's host (tests/support/
// host_double.h): its drop file (LF line ends, long absolute directories, a
// caller exempt from time limits), the door started with the node
// directory on the command line while SBBSNODE names another node, its
// standard error a pipe the host would relay to the caller, its hang-ups
// (the caller's, the sysop's interrupt, inactivity) with the door's output
// no longer read, and afterwards MODUSER.DAT, the telegrams and the node
// messages as that host reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/harness.h"
#include "tests/support/host_double.h"

namespace {

using namespace support;

constexpr const char* PROMPT = "Your choice? ";
constexpr const char* CODE = "XVSXVCX";  // in the sample $10 list
constexpr uint32_t THIRTY_DAYS = 30 * 86400;

// The sample tree kept as today's host keeps it, JOHN DOE (user 2, level
// 20) on node 2 with no expiry, the sysop on line at node 1 (as the sample
// node file has him) and, hidden, at node 3.
class TodaysHost : public ::testing::Test {
 protected:
  void SetUp() override {
    xtrn_fields caller = host_double::sample_caller(2);
    caller.expiry_hex = "0";
    host.write_drop_file(2, caller);
    host.write_drop_file(1, host_double::sample_caller(1));
    write_node_record(node_file(), 3, {.status = 4, .user = 1});
  }
  // Under the host what the door writes to standard error reaches the
  // caller's screen: a visit writes nothing there.
  void TearDown() override {
    if (!door) return;
    door->wait_exit_unread(std::chrono::seconds(10));
    door->read_available();  // what is left in the pipe after the door ended
    EXPECT_BYTES_EQ("", door->error_transcript());
  }
  std::string node_file() const { return host.node_file(); }
  std::string door_file(const std::string& name) const { return tree.door_dir() + "/" + name; }

  // Sends keys and waits for `until`.
  void step(std::string_view keys, std::string_view until) {
    ASSERT_TRUE(door->send(keys));
    ASSERT_TRUE(door->expect(until)) << "waited for " << escape_bytes(until) << ":\n"
                                     << escape_bytes(door->transcript());
  }
  // From the menu to the level prompt with the sample code.
  void redeem() {
    ASSERT_TRUE(door->expect(PROMPT)) << escape_bytes(door->transcript());
    step("1", "code: ");
    step(std::string(CODE) + "\r", PROMPT);
  }
  // Level 1 (Bronze: level 50, 30 days) granted, back at the menu.
  void grant() {
    step("1\r", "[Hit a key] ");
    step(" ", PROMPT);
  }
  void hang_up_with_lock_held(const std::string& held);
  void expect_sale_recorded(time_t before, time_t after);
  void expect_code_put_back();

  scratch_tree tree = make_scratch_tree();
  host_double host{tree};
  std::unique_ptr<door_process> door;
};

// The user record as the host has it once Bronze was applied between the
// two clock readings.
void expect_bronze(const host_user& user, time_t before, time_t after) {
  host_user bronze = user;
  bronze.level = 50;
  bronze.flags[0] = flag_bits("AB");
  bronze.flags[1] = flag_bits("V");
  bronze.exemptions = flag_bits("T");
  bronze.minutes = 30;
  EXPECT_EQ(bronze, user);
  EXPECT_GE(user.expiry, uint32_t(before) + THIRTY_DAYS);
  EXPECT_LE(user.expiry, uint32_t(after) + THIRTY_DAYS);
}

// The door ended on SIGHUP, before the host's SIGTERM at its shortest wait:
// everything it had to record was on disk by then.
void expect_in_time(const host_hangup& h) {
  EXPECT_EQ(exited_with(0), h.status) << describe(h);
  EXPECT_FALSE(h.needed_sigterm) << describe(h);
}

// The Bronze sale granted between the two clock readings, as the host and
// the sysop find it: MODUSER.DAT, one log line, one telegram.
void TodaysHost::expect_sale_recorded(time_t before, time_t after) {
  host_user user;
  ASSERT_TRUE(host.apply_moduser(2, user));
  expect_bronze(user, before, after);
  EXPECT_EQ(1u, split_lines(read_file(door_file("tolldoor.log"))).size());
  EXPECT_EQ(1u, split_lines(host.telegrams(1)).size());
}

// No level granted: no MODUSER.DAT, the code back at the head of its
// list, nothing for the sysop.
void TodaysHost::expect_code_put_back() {
  host_user user;
  EXPECT_FALSE(host.apply_moduser(2, user));
  EXPECT_EQ(CODE, split_lines(read_file(door_file("1000zuzi.dat")))[0]);
  EXPECT_EQ("", host.telegrams(1));
}

TEST_F(TodaysHost, SaleEndedByQLandsInTheUserRecordAndTellsTheSysopAtOnce) {
  std::string nodes_before = read_file(node_file());
  time_t before = wall_now();
  door = host.start_door(2);
  redeem();
  grant();
  ASSERT_TRUE(door->send("Q"));
  EXPECT_EQ(exited_with(0), door->wait_exit());
  time_t after = wall_now();

  host_user user;
  ASSERT_TRUE(host.apply_moduser(2, user));
  expect_bronze(user, before, after);
  // The node directory came from the command line, not from SBBSNODE.
  EXPECT_BYTES_CONTAIN(read_file(door_file("tolldoor.log")), "#0002 JOHN DOE");
  EXPECT_BYTES_CONTAIN(host.telegrams(1),
                       "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1y" + std::string(CODE));
  EXPECT_EQ(std::vector<std::string>{"0001.msg"}, list_dir(host.data_dir() + "msgs"));
  // The sysop's telegram flag, on both nodes he is on line at, and the
  // door's own node marked for the host to re-read its user; nothing else.
  std::string nodes_expected = nodes_before;
  nodes_expected[0 * 15 + 7] |= 0x08;
  nodes_expected[2 * 15 + 7] |= 0x08;
  nodes_expected[1 * 15 + 7] |= 0x40;
  EXPECT_BYTES_EQ(nodes_expected, read_file(node_file()));
}

// The sysop, on line at nodes 1 and 3, buys twice in one logon on node 3.
// Today's host marks only node 1's record when it applies the first
// MODUSER.DAT; the door marks its own node, so node 3 re-reads his record
// and the second sale extends the first: 60 days, not 30.
TEST_F(TodaysHost, TwoSalesInOneLogonOnTheHigherOfTwoNodesAddUp) {
  replace_line(door_file("TOLLDOOR.CFG"), 9, "99");  // the sysop's purchases extend too
  host_user on_disk;                                 // his record on disk
  on_disk.level = 90;
  host_user copy = on_disk;  // node 3's copy in memory
  time_t before = wall_now();
  for (const char* code : {"XVSXVCX", "ABF2L99"}) {
    SCOPED_TRACE(code);
    xtrn_fields caller = host_double::sample_caller(1);
    caller.level = copy.level;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", copy.expiry);
    caller.expiry_hex = hex;
    host.write_drop_file(3, caller);
    door = host.start_door(3);
    ASSERT_TRUE(door->expect(PROMPT)) << escape_bytes(door->transcript());
    step("1", "code: ");
    step(std::string(code) + "\r", PROMPT);
    grant();
    ASSERT_TRUE(door->send("Q"));
    EXPECT_EQ(exited_with(0), door->wait_exit());
    ASSERT_TRUE(host.apply_moduser_and_mark(3, 1, on_disk));
    EXPECT_TRUE(host.reread_when_marked(3, on_disk, copy));
  }
  time_t after = wall_now();
  EXPECT_EQ(90, on_disk.level);  // Bronze's level 50 is below his: kept
  EXPECT_GE(on_disk.expiry, uint32_t(before) + 2 * THIRTY_DAYS);
  EXPECT_LE(on_disk.expiry, uint32_t(after) + 2 * THIRTY_DAYS);
  // The host's own mark is on node 1, where the sysop is also on line.
  EXPECT_TRUE(read_node_record(node_file(), 1).misc & host_double::HOST_USER_UPDATED);
}

TEST_F(TodaysHost, HangUpAtTheLevelPromptPutsTheCodeBack) {
  door = host.start_door(2);
  redeem();
  expect_in_time(host_double::hang_up(*door, SHORTEST_WAITS));
  expect_code_put_back();
  EXPECT_FALSE(file_exists(door_file("tolldoor.log")));
}

// A hang-up after the grant: the sale is recorded before the host's
// signals get that far.
TEST_F(TodaysHost, HangUpAfterTheGrantRecordsTheSale) {
  time_t before = wall_now();
  door = host.start_door(2);
  redeem();
  grant();
  expect_in_time(host_double::hang_up(*door, SHORTEST_WAITS));
  expect_sale_recorded(before, wall_now());
}

// Another node holds a lock the closing needs while the host hangs up
// after the grant: the door must still end before SIGTERM, and the sale's
// line must be in the log exactly once once the lock is gone (written
// then, or completed by the next program that uses the door's files).
void TodaysHost::hang_up_with_lock_held(const std::string& held) {
  door = host.start_door(2);
  redeem();
  grant();
  host_hangup h;
  {
    held_lock other_node(door_file(held));
    h = host_double::hang_up(*door, SHORTEST_WAITS);
  }
  expect_in_time(h);
  host_user user;
  EXPECT_TRUE(host.apply_moduser(2, user));
  run_result count = run_program({.argv = {codes_path(), "count"}, .cwd = tree.door_dir()});
  EXPECT_EQ(exited_with(0), count.status) << count.err;
  std::vector<std::string> log = split_lines(read_file(door_file("tolldoor.log")));
  ASSERT_EQ(1u, log.size());
  EXPECT_BYTES_CONTAIN(log[0], "#0002 JOHN DOE");
  EXPECT_EQ(1u, split_lines(host.telegrams(1)).size());
}

TEST_F(TodaysHost, HangUpAfterTheGrantWithTheListsLockHeldElsewhere) {
  hang_up_with_lock_held("1000zuzi.lck");
}

TEST_F(TodaysHost, HangUpAfterTheGrantWithTheLogsLockHeldElsewhere) {
  hang_up_with_lock_held("tolldoor.log");
}

// The caller hangs up while the door writes a screen far longer than the
// terminal holds, and from then on the host reads none of it: the closing
// must not wait on the full terminal. The sale is on disk before SIGTERM
// at the host's shortest wait.
TEST_F(TodaysHost, HangUpDuringALongScreenNobodyReadsRecordsTheSaleInTime) {
  std::string screen;
  for (int line = 0; line < 20; ++line) screen += std::string(16000, 'x') + "\r\n";
  write_file(door_file("tolldoor.nfo"), screen);
  time_t before = wall_now();
  door = host.start_door(2);
  redeem();
  grant();
  ASSERT_TRUE(door->send("I"));
  // Long enough for the door to fill the terminal and wait on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  expect_in_time(host_double::hang_up(*door, SHORTEST_WAITS));
  EXPECT_LT(door->transcript().size(), screen.size()) << "the screen was read after all";
  expect_sale_recorded(before, wall_now());
}

// The host's other hang-ups during a sale: the sysop's interrupt of the
// node at the level prompt puts the code back; the host's inactivity limit
// after the grant records the sale.
TEST_F(TodaysHost, InterruptAtTheLevelPromptPutsTheCodeBack) {
  door = host.start_door(2);
  redeem();
  host.interrupt_node(2);
  host_hangup h = host.run_until_hang_up(*door, 2, {.interrupt_poll = std::chrono::seconds(1)},
                                         SHORTEST_WAITS);
  EXPECT_EQ(hangup_cause::interrupt, h.cause) << describe(h);
  expect_in_time(h);
  expect_code_put_back();
}

// An entry that checks time left: the host hangs up as the caller's time
// runs out, about when the door's own clock ends the visit; whichever
// comes first, the code goes back.
TEST_F(TodaysHost, TimeUpAtTheLevelPromptPutsTheCodeBack) {
  xtrn_fields caller = host_double::sample_caller(2);
  caller.expiry_hex = "0";
  caller.time_left = 3;
  host.write_drop_file(2, caller);
  door = host.start_door(2);
  redeem();
  host_hangup h = host.run_until_hang_up(*door, 2, {.checks_time_left = true}, SHORTEST_WAITS);
  EXPECT_TRUE(h.cause == hangup_cause::time_up || h.cause == hangup_cause::none) << describe(h);
  expect_in_time(h);
  expect_code_put_back();
}

TEST_F(TodaysHost, InactivityAfterTheGrantRecordsTheSale) {
  time_t before = wall_now();
  door = host.start_door(2);
  redeem();
  grant();
  host_hangup h = host.run_until_hang_up(*door, 2, {.inactivity = std::chrono::seconds(1)},
                                         SHORTEST_WAITS);
  EXPECT_EQ(hangup_cause::inactivity, h.cause) << describe(h);
  expect_in_time(h);
  expect_sale_recorded(before, wall_now());
}

// The entry may ask for the drop file's name in lower case: the door reads
// it under either name.
TEST(TodaysHostEntry, DropFileOfEitherNameCase) {
  for (bool lower : {false, true}) {
    SCOPED_TRACE(lower ? "xtrn.dat" : "XTRN.DAT");
    scratch_tree tree = make_scratch_tree();
    host_double host(tree, {.lower_case_drop_file = lower});
    host.write_drop_file(2, host_double::sample_caller(2));
    ASSERT_EQ(std::vector<std::string>{lower ? "xtrn.dat" : "XTRN.DAT"},
              list_dir(tree.node_dir(2)));
    std::unique_ptr<door_process> door = host.start_door(2);
    ASSERT_TRUE(door->expect(PROMPT)) << escape_bytes(door->transcript());
    ASSERT_TRUE(door->send("Q"));
    EXPECT_EQ(exited_with(0), door->wait_exit());
    EXPECT_BYTES_EQ("", door->error_transcript());
  }
}

// A node message to the sysop's node lands in the host's file for it, with
// the node's message flag.
TEST_F(TodaysHost, NodeMessageLandsInTheHostsFile) {
  door = host.start_door(2);
  ASSERT_TRUE(door->expect(PROMPT)) << escape_bytes(door->transcript());
  step("\x10", "]: ");
  step("1", "Message: ");
  step("Hello sysop\r", PROMPT);
  ASSERT_TRUE(door->send("Q"));
  EXPECT_EQ(exited_with(0), door->wait_exit());
  EXPECT_BYTES_EQ(
      "\a\1_\1w\1hNode  2: \1gJOHN DOE\1n\1g sent you a message:\r\n\1w\1h\0014Hello sysop\1n\r\n",
      host.node_messages(1));
  EXPECT_EQ(0x0800, read_node_record(node_file(), 1).misc);
}

}  // namespace
