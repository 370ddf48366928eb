#include "runtime/node_records.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "runtime/error_log.h"
#include "tests/runtime/host_scratch.h"

namespace {

using namespace support;

class NodeRecordsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    set_names({"THE SYSOP", "JOE CALLER", ""});  // user 3 is deleted
    rt.session.program_names = {"TOLLDOOR", "Space Traders", ""};
    rt.session.program_count = 3;
    std::strcpy(rt.session.sysop_name, "The Sysop");
    std::strcpy(rt.session.guru_name, "The Guru");
  }
};

TEST_F(NodeRecordsTest, RecordLayoutIsLittleEndianFifteenBytes) {
  const uint8_t bytes[NODE_RECORD_SIZE] = {
      0x03,                    // status: in use
      0x02,                    // errors
      0x0B,                    // action: downloading
      0x34, 0x12,              // user 0x1234
      0x60, 0x09,              // connect_rate 2400
      0x10, 0x08,              // misc 0x0810
      0x9F, 0x05,              // aux 1439
      0xDE, 0xAD, 0xBE, 0xEF,  // the host's own bytes
  };
  node_record record = node_record_from_bytes(bytes);
  EXPECT_EQ(3, record.status);
  EXPECT_EQ(2, record.errors);
  EXPECT_EQ(11, record.action);
  EXPECT_EQ(0x1234, record.user);
  EXPECT_EQ(2400, record.connect_rate);
  EXPECT_EQ(0x0810, record.misc);
  EXPECT_EQ(1439, record.aux);
  uint8_t back[NODE_RECORD_SIZE];
  node_record_to_bytes(record, back);
  EXPECT_EQ(0, std::memcmp(bytes, back, NODE_RECORD_SIZE));
}

struct status_case {
  const char* name;
  node_record record;
  const char* caller;           // what a viewer below level 90 sees after "Node  2: "
  const char* sysop = nullptr;  // what a sysop sees, where it differs from the caller's text
};

// Node 2's line on a plain terminal (so the bytes are the texts alone),
// without the "Node  2: " prefix and the CR LF that every line has.
const status_case status_cases[] = {
    {"waiting", node_of(0), "Waiting for call"},
    {"logon prompt", node_of(1), "At logon prompt"},
    {"new user locally", node_of(2), "New user applying for access Locally"},
    {"new user remote", node_of(2, 0, 0, 0, 0, 2400), "New user applying for access at 2400bps"},
    {"in use locally", node_of(3, 2), "JOE CALLER at main menu locally"},
    {"in use remote", node_of(3, 2, 1, 0, 0, 14400), "JOE CALLER reading messages at 14400bps"},
    {"deleted user", node_of(3, 3, 2), "DELETED USER reading mail locally"},
    // Today's host marks a network caller's protocol where a bit rate was.
    {"telnet", node_of(3, 2, 0, 0, 0, 0xFFFF), "JOE CALLER at main menu via telnet"},
    {"rlogin", node_of(3, 2, 0, 0, 0, 0xFFFE), "JOE CALLER at main menu via rlogin"},
    {"ssh", node_of(3, 2, 0, 0, 0, 0xFFFD), "JOE CALLER at main menu via ssh"},
    {"raw", node_of(3, 2, 0, 0, 0, 0xFFFC), "JOE CALLER at main menu via raw"},
    {"sftp", node_of(3, 2, 0, 0, 0, 0xFFFB), "JOE CALLER at main menu via sftp"},
    {"fastest bit rate", node_of(3, 2, 0, 0, 0, 0xFFFA), "JOE CALLER at main menu at 65530bps"},
    {"new user over ssh", node_of(2, 0, 0, 0, 0, 0xFFFD), "New user applying for access via ssh"},
    // A hidden node is idle to callers, in use with Q to sysops.
    {"hidden", node_of(4, 2, 3), "Waiting for call", "JOE CALLER sending mail locally [Q]"},
    {"hidden with flags", node_of(4, 2, 0, 0x0011), "Waiting for call (P)",
     "JOE CALLER at main menu locally (P) [AQ]"},
    {"offline", node_of(5), "Offline"},
    {"networking", node_of(6), "Networking"},
    {"waiting for all", node_of(7), "Waiting for all nodes to become inactive"},
    {"event", node_of(8), "Running external event"},
    {"waiting for event", node_of(9, 0, 0, 0, 3), "Waiting for node 3 to finish external event"},
    {"status 10 logging out", node_of(10), "Logging out"},
    {"status 11 has no text", node_of(11), ""},
    {"status 12 shows flags only", node_of(12, 0, 0, 0x0002), " (L)"},

    // Every action text, on a node in use by user 2, locally.
    {"action 4", node_of(3, 2, 4), "JOE CALLER reading text files locally"},
    {"action 5", node_of(3, 2, 5), "JOE CALLER reading sent mail locally"},
    {"action 6", node_of(3, 2, 6), "JOE CALLER posting message locally"},
    {"action 7", node_of(3, 2, 7), "JOE CALLER posting auto-message locally"},
    {"program menu", node_of(3, 2, 8, 0, 0), "JOE CALLER at external program menu locally"},
    {"program 1", node_of(3, 2, 8, 0, 1), "JOE CALLER running TOLLDOOR locally"},
    {"program 2", node_of(3, 2, 8, 0, 2), "JOE CALLER running Space Traders locally"},
    {"program with empty name", node_of(3, 2, 8, 0, 3),
     "JOE CALLER running external program locally"},
    {"program past the list", node_of(3, 2, 8, 0, 4),
     "JOE CALLER running external program locally"},
    {"action 9", node_of(3, 2, 9), "JOE CALLER changing defaults locally"},
    {"action 10", node_of(3, 2, 10), "JOE CALLER at transfer menu locally"},
    // The ETA follows the speed, on the 12-hour clock.
    {"ETA midnight", node_of(3, 2, 11, 0, 0), "JOE CALLER downloading locally ETA 12:00 am"},
    {"ETA half past noon", node_of(3, 2, 11, 0, 750, 2400),
     "JOE CALLER downloading at 2400bps ETA 12:30 pm"},
    {"ETA last minute", node_of(3, 2, 11, 0, 1439), "JOE CALLER downloading locally ETA 11:59 pm"},
    {"ETA morning", node_of(3, 2, 11, 0, 545), "JOE CALLER downloading locally ETA 09:05 am"},
    {"action 12", node_of(3, 2, 12), "JOE CALLER uploading locally"},
    {"action 13", node_of(3, 2, 13), "JOE CALLER transferring bidirectional locally"},
    {"action 14", node_of(3, 2, 14), "JOE CALLER listing files locally"},
    {"action 15", node_of(3, 2, 15), "JOE CALLER logging on locally"},
    {"local chat", node_of(3, 2, 16), "JOE CALLER in local chat with The Sysop locally"},
    {"global chat", node_of(3, 2, 17, 0, 0), "JOE CALLER in multinode global chat channel locally"},
    {"chat channel", node_of(3, 2, 17, 0, 5), "JOE CALLER in multinode chat channel 5 locally"},
    {"own chat channel", node_of(3, 2, 17, 0, 0x1005),
     "JOE CALLER in multinode chat channel 5* locally"},
    // Bit 13 is outside the mask of the star.
    {"chat bit 13", node_of(3, 2, 17, 0, 0x2007), "JOE CALLER in multinode chat channel 7 locally"},
    {"guru chat", node_of(3, 2, 18), "JOE CALLER chatting with The Guru locally"},
    {"action 19", node_of(3, 2, 19), "JOE CALLER in chat section locally"},
    {"action 20", node_of(3, 2, 20), "JOE CALLER performing sysop activities locally"},
    {"action 21", node_of(3, 2, 21), "JOE CALLER transferring QWK packet locally"},
    {"private chat", node_of(3, 2, 22, 0, 4), "JOE CALLER in private chat with node 4 locally"},
    {"paging", node_of(3, 2, 23, 0, 4), "JOE CALLER paging node 4 for private chat locally"},
    {"device", node_of(3, 2, 24, 0, 2), "JOE CALLER retrieving from device #2 locally"},
    {"action 25", node_of(3, 2, 25), "JOE CALLER 25 locally"},
    {"action 30", node_of(3, 2, 30), "JOE CALLER 30 locally"},

    // Flags.
    {"anonymous", node_of(3, 2, 0, 0x0001), "UNKNOWN USER at main menu locally",
     "JOE CALLER at main menu locally [A]"},
    {"one M for 0008h and 0800h", node_of(3, 2, 0, 0x0808), "JOE CALLER at main menu locally (M)"},
    {"M for 0800h alone", node_of(3, 2, 0, 0x0800), "JOE CALLER at main menu locally (M)"},
    {"every public flag in order", node_of(3, 2, 0, 0x083A),
     "JOE CALLER at main menu locally (ALMP)"},
    {"every sysop flag in order", node_of(3, 2, 0, 0x03C5), "UNKNOWN USER at main menu locally",
     "JOE CALLER at main menu locally [AIRUED]"},
    {"hidden with every flag", node_of(4, 2, 0, 0x0BFF), "Waiting for call (ALMP)",
     "JOE CALLER at main menu locally (ALMP) [AIRUQED]"},
    {"other bits show nothing", node_of(3, 2, 0, 0xF400), "JOE CALLER at main menu locally"},
    {"one error", node_of(3, 2, 0, 0, 0, 0, 1), "JOE CALLER at main menu locally",
     "JOE CALLER at main menu locally 1 error"},
    {"three errors", node_of(0, 0, 0, 0x0010, 0, 0, 3), "Waiting for call (P)",
     "Waiting for call (P) 3 errors"},
};

TEST_F(NodeRecordsTest, StatusLinesForCallersAndSysops) {
  rt.session.terminal_flags = TERM_PLAIN;
  rt.session.screen_rows = 0;  // no automatic pause between the lines
  for (const status_case& c : status_cases) {
    SCOPED_TRACE(c.name);
    rt.session.security_level = 89;
    node_status_line(rt, 2, c.record);
    EXPECT_BYTES_EQ(std::string("Node  2: ") + c.caller + "\r\n", take_output());
    rt.session.security_level = 90;
    node_status_line(rt, 2, c.record);
    EXPECT_BYTES_EQ(std::string("Node  2: ") + (c.sysop ? c.sysop : c.caller) + "\r\n",
                    take_output());
  }
}

// The attributes: number bright white, text green, the name and "New user"
// bright green, the errors blinking bright red.
TEST_F(NodeRecordsTest, StatusLineColours) {
  start_terminal(TERM_COLOUR);
  rt.session.security_level = 90;
  node_status_line(rt, 12, node_of(3, 2, 0, 0x0010, 0, 0, 2));
  EXPECT_BYTES_EQ(BOLD + "Node 12: " + RESET + FG_GREEN + BOLD + "JOE CALLER" + RESET + FG_GREEN +
                      " at main menu locally (P)" + BLINK + BOLD + FG_RED + " 2 errors\r\n",
                  take_output());
  // The next line starts from blinking red: a reset first.
  node_status_line(rt, 3, node_of(2, 0, 0, 0, 0, 9600));
  EXPECT_BYTES_EQ(RESET + BOLD + "Node  3: " + RESET + FG_GREEN + BOLD + "New user" + RESET +
                      FG_GREEN + " applying for access at 9600bps\r\n",
                  take_output());
}

TEST_F(NodeRecordsTest, ReadWriteRoundTripKeepsTheHostBytes) {
  node_record second = node_of(3, 2, 8, 0x0010, 1, 2400);
  std::memcpy(second.extra, "\x01\x02\x03\x04", 4);
  set_nodes({node_of(0), second, node_of(5)});
  node_record record;
  ASSERT_TRUE(read_node(rt, 2, record, true));
  record.misc |= NODE_MESSAGE_WAITING;
  write_node(rt, 2, record);
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_BYTES_EQ(std::string("\x03\x00\x08\x02\x00\x60\x09\x10\x08\x01\x00\x01\x02\x03\x04", 15),
                  node_bytes(2));
  EXPECT_BYTES_EQ(std::string("\x05", 1) + std::string(14, '\0'), node_bytes(3));
}

// read_node with the lock flag keeps the record locked against other
// processes until write_node.
TEST_F(NodeRecordsTest, LockedReadHoldsTheRecordUntilWritten) {
  set_nodes({node_of(3, 1), node_of(3, 2)});
  node_record record;
  ASSERT_TRUE(read_node(rt, 2, record, true));
  EXPECT_FALSE(host::lockable_by_other_process(node_file(), 2));
  EXPECT_TRUE(host::lockable_by_other_process(node_file(), 1));
  write_node(rt, 2, record);
  EXPECT_TRUE(host::lockable_by_other_process(node_file(), 2));
}

TEST_F(NodeRecordsTest, RecordLockedByAnotherProcessGivesUpAfterATenthOfASecond) {
  set_nodes({node_of(3, 1), node_of(3, 2, 0, 0x0010)});
  std::string before = host::read_all(node_file());
  support::held_lock holder(node_file(), host::node_record_range(2));
  node_record record = node_of(9, 9, 9, 9, 9);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_node(rt, 2, record, true));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_BYTES_EQ("\aError unlocking and reading NODE.DAB\r\r\n", take_output());
  // Ninety attempts wait about a millisecond each: a tenth of a second,
  // with room for a loaded machine's late wake-ups.
  EXPECT_GE(took.count(), 85);
  EXPECT_LE(took.count(), 500);
  // Handed back cleared, so no stale bytes pass for the node's state.
  uint8_t raw[NODE_RECORD_SIZE];
  node_record_to_bytes(record, raw);
  EXPECT_EQ(std::string(15, '\0'), std::string(reinterpret_cast<char*>(raw), 15));
  EXPECT_EQ(before, host::read_all(node_file()));
  // The door goes on: a plain read takes no lock and still sees the record.
  ASSERT_TRUE(read_node(rt, 2, record, false));
  EXPECT_EQ(0x0010, record.misc);
}

// A record held for a moment by another node's process is still had: the
// later attempts wait for it.
TEST_F(NodeRecordsTest, RecordHeldBrieflyByAnotherProcessIsHad) {
  set_nodes({node_of(3, 1), node_of(3, 2)});
  support::held_lock holder(node_file(), host::node_record_range(2), 15);
  node_record record;
  EXPECT_TRUE(read_node(rt, 2, record, true));
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_EQ(2, record.user);
  write_node(rt, 2, record);
}

// A record the file does not hold is no lock conflict: it fails at the
// first attempt, without the pauses, and a locked read leaves no lock. The
// sysop's log says the file is short (the system has no words for that:
// before, it gave whatever reason an earlier failure had left, or none),
// once for each node: a short file made every node listing log again.
TEST_F(NodeRecordsTest, RecordPastTheEndOfTheFileIsAnErrorAtOnce) {
  set_nodes({node_of(3, 1)});
  host::write_all(node_file(),
                  host::read_all(node_file()) + std::string(7, '\3'));  // half a record 2
  rt.error_log.path = root + "/TOLLERR.LOG";
  std::string logged;
  for (bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "locked" : "plain");
    for (uint8_t node : {uint8_t(2), uint8_t(3), uint8_t(255)}) {
      node_record record = node_of(3, 7);
      auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(read_node(rt, node, record, lock));
      auto took = std::chrono::steady_clock::now() - start;
      // Every attempt after the tenth sleeps a millisecond first, so going
      // through them takes 90 ms at the least; the limit leaves a loaded
      // machine its room below that.
      EXPECT_LT(took, std::chrono::milliseconds(60)) << "node " << int(node);
      EXPECT_BYTES_EQ("\aError unlocking and reading NODE.DAB\r\r\n", take_output());
      EXPECT_EQ(0, record.status);
      EXPECT_EQ(0, record.user);
      EXPECT_TRUE(host::lockable_by_other_process(node_file(), node));
      // Once a run for each node, however often it is read.
      if (!lock)
        logged += "record of node " + std::to_string(node) +
                  ": the file ends before the record\r\n";
    }
  }
  std::string log = host::read_all(rt.error_log.path);
  std::string reasons;  // each line from its "record of node"
  for (size_t at = log.find("record of node"); at != std::string::npos;
       at = log.find("record of node", at + 1))
    reasons += log.substr(at, log.find('\n', at) + 1 - at);
  EXPECT_BYTES_EQ(logged, reasons);
}

TEST_F(NodeRecordsTest, ShortWriteIsReportedAndTheLockReleased) {
  set_nodes({node_of(3, 1), node_of(3, 2)});
  node_record record;
  ASSERT_TRUE(read_node(rt, 2, record, true));
  // A file-size limit inside the record cuts the write short.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = {20, saved.rlim_max};
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  write_node(rt, 2, record);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_BYTES_EQ("\aError writing NODE.DAB for node 2\r\r\n", take_output());
  EXPECT_TRUE(host::lockable_by_other_process(node_file(), 2));
}

}  // namespace
