#include "runtime/node_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "runtime/interaction.h"
#include "tests/runtime/host_scratch.h"

namespace {

using namespace support;

constexpr const char* CTRL_P = "\x10";
constexpr const char* CTRL_U = "\x15";

// This door is on node 1 (CAROL, user 5). Node 2: JOE CALLER in use; node 3
// idle; node 4: BOB, hidden; node 5: ANNE in use, taking no messages from
// callers below 90.
class NodeMessagesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    rt.session.terminal_flags = TERM_PLAIN;
    set_names({"THE SYSOP", "JOE CALLER", "ANNE", "BOB", "CAROL"});
    std::strcpy(rt.session.caller_name, "CAROL");
    set_nodes({node_of(3, 5), node_of(3, 2), node_of(0), node_of(4, 4), node_of(3, 3, 0, 0x0010)});
  }

  // Runs the Ctrl-P dialogue from a wait for a key with `keys` typed in it;
  // the wait then takes "x". Returns what was shown.
  std::string dialogue(const std::string& keys) {
    type(CTRL_P);
    type(keys);
    type("x");
    EXPECT_EQ('x', get_key(rt, 0));
    EXPECT_TRUE(fixture::script.empty());
    return take_output();
  }

  static std::string one_node_message(const char* sender, const char* text) {
    return std::string("\a\1_\1w\1hNode  1: \1g") + sender +
           "\1n\1g sent you a message:\r\n\1w\1h\0014" + text + "\1n\r\n";
  }
  static std::string all_nodes_message(const char* sender, const char* text) {
    return std::string("\a\1_\1w\1hNode  1: \1g") + sender +
           "\1n\1g sent all nodes a message:\r\n\1w\1h\0014" + text + "\1n\r\n";
  }
  bool message_file_exists(int node) const { return std::filesystem::exists(message_file(node)); }
};

TEST_F(NodeMessagesTest, ListsActiveNodesForCallersAndSysops) {
  EXPECT_EQ(2, list_nodes(rt, true));
  EXPECT_BYTES_EQ(
      "\r\n"
      "Node  1: CAROL at main menu locally\r\n"
      "Node  2: JOE CALLER at main menu locally\r\n"
      "Node  5: ANNE at main menu locally (P)\r\n",
      take_output());
  EXPECT_EQ(2, rt.session.last_node_messaged);

  rt.session.security_level = 90;
  rt.session.last_node_messaged = 0;
  EXPECT_EQ(3, list_nodes(rt, false));
  EXPECT_BYTES_EQ(
      "\r\n"
      "Node  2: JOE CALLER at main menu locally\r\n"
      "Node  4: BOB at main menu locally [Q]\r\n"
      "Node  5: ANNE at main menu locally (P)\r\n",
      take_output());
  EXPECT_EQ(2, rt.session.last_node_messaged);
}

TEST_F(NodeMessagesTest, NoOtherActiveNodes) {
  set_nodes({node_of(3, 5), node_of(0), node_of(4, 4)});
  EXPECT_EQ(0, list_nodes(rt, true));
  EXPECT_BYTES_EQ("\r\nNode  1: CAROL at main menu locally\r\nNo other active nodes.\r\r\n",
                  take_output());
  EXPECT_EQ(0, rt.session.last_node_messaged);
  // The dialogue ends there, before its prompt.
  EXPECT_BYTES_EQ("\r\n\r\nNo other active nodes.\r\r\n\r\n", dialogue(""));
}

// Ctrl-U at a prompt: the list below the prompt, then the prompt again from
// its start in the attribute it began in, escape sequences included.
TEST_F(NodeMessagesTest, CtrlUListsNodesAndWritesTheInterruptedLineAgain) {
  start_terminal(TERM_COLOUR);
  rt.output.line_length = 0;  // a fresh screen line
  set_nodes({node_of(3, 5), node_of(3, 2)});
  out_text(rt, "\1c\1hCommand: ");
  type(CTRL_U);
  type("x");
  EXPECT_EQ('x', get_key(rt, 0));
  EXPECT_BYTES_EQ(FG_CYAN + BOLD + "Command: \r\n\r\n" + FG_WHITE + "Node  1: " + RESET + FG_GREEN +
                      BOLD + "CAROL" + RESET + FG_GREEN + " at main menu locally\r\n" + BOLD +
                      FG_WHITE + "Node  2: " + RESET + FG_GREEN + BOLD + "JOE CALLER" + RESET +
                      FG_GREEN + " at main menu locally\r\n" + "\r\n" + RESET + FG_CYAN + BOLD +
                      "Command: ",
                  take_output());
  EXPECT_EQ(0, rt.keys.line_stack_depth);
  EXPECT_EQ(0, rt.output.line_count);
}

// The saved-line stack has four places: a hook key that finds them all in
// use is dropped.
TEST_F(NodeMessagesTest, HookKeyDroppedWhenFourLinesAreSaved) {
  rt.keys.line_stack_depth = 4;
  type(CTRL_U);
  type(CTRL_P);
  type("x");
  EXPECT_EQ('x', get_key(rt, 0));
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_EQ(4, rt.keys.line_stack_depth);
  EXPECT_EQ(0, rt.keys.hook_busy);

  rt.keys.line_stack_depth = 3;
  type(CTRL_U);
  type("y");
  EXPECT_EQ('y', get_key(rt, 0));
  EXPECT_NE(std::string::npos, take_output().find("Node  2: JOE CALLER"));
  EXPECT_EQ(3, rt.keys.line_stack_depth);
}

TEST_F(NodeMessagesTest, MessageToTheDefaultNodeIsAppendedAndTheNodeFlagged) {
  std::string before = node_bytes(2);
  std::string shown = dialogue(std::string("\r") + "Hello there\r");
  EXPECT_BYTES_EQ(
      "\r\n\r\n"
      "Node  2: JOE CALLER at main menu locally\r\n"
      "Node  5: ANNE at main menu locally (P)\r\n"
      "\r\r\nNumber of node to send message to, All, or Quit [2]: \r\n"
      "Message: ",
      shown.substr(0, shown.find("Message: ") + 9));
  EXPECT_BYTES_EQ(one_node_message("CAROL", "Hello there"), host::read_all(message_file(2)));
  node_record node2 = node_in_file(2);
  EXPECT_EQ(NODE_MESSAGE_WAITING, node2.misc);
  // Nothing else of the record changed.
  before[8] = char(before[8] | 0x08);
  EXPECT_BYTES_EQ(before, node_bytes(2));
  EXPECT_EQ(2, rt.session.last_node_messaged);
  EXPECT_FALSE(message_file_exists(5));
}

// The up arrow at the node prompt is one key the prompt has no use for: it
// neither answers "A" (all nodes) nor ends the prompt.
TEST_F(NodeMessagesTest, UpArrowAtTheNodePromptSendsNothing) {
  std::string before = host::read_all(node_file());
  std::string shown = dialogue(VT_UP + "\x1bOAq");
  EXPECT_NE(std::string::npos, shown.find("[2]: Q\r\n")) << support::escape_bytes(shown);
  for (int n = 1; n <= 5; ++n) EXPECT_FALSE(message_file_exists(n)) << n;
  EXPECT_EQ(before, host::read_all(node_file()));
}

// A UTF-8 caller sees the names in the node list in UTF-8 and types a
// message in UTF-8; the message file holds the PC character set, so the
// host and the other nodes see what they always did. A character that
// set lacks is dropped as it is typed.
TEST_F(NodeMessagesTest, Utf8CallerNamesAndMessages) {
  rt.session.utf8_terminal = true;
  set_names({"THE SYSOP", "JOS\x90 ALVAR\x82Z", "ANNE", "BOB", "CAROL"});
  std::string shown = dialogue(
      "2caf\xc3\xa9 \xe2\x82\xac"
      "5\r");
  EXPECT_NE(std::string::npos,
            shown.find("Node  2: JOS\xc3\x89 ALVAR\xc3\xa9Z at main menu locally\r\n"))
      << support::escape_bytes(shown);
  EXPECT_NE(std::string::npos, shown.find("Message: caf\xc3\xa9 5\r\r\n"))
      << support::escape_bytes(shown);
  EXPECT_BYTES_EQ(one_node_message("CAROL", "caf\x82 5"), host::read_all(message_file(2)));
}

TEST_F(NodeMessagesTest, CtrlPInsideTheDialogueIsDropped) {
  std::string shown = dialogue(std::string(CTRL_P) + "q");
  size_t first = shown.find("Number of node");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, shown.find("Number of node", first + 1));
}

// A second message to a node already flagged goes into its file; the record
// is not read with a lock or written (another process holds it locked, and
// nothing waits for it or reports it).
TEST_F(NodeMessagesTest, AlreadyFlaggedNodeIsNotWrittenAgain) {
  set_nodes({node_of(3, 5), node_of(3, 2, 0, NODE_MESSAGE_WAITING)});
  std::string before = host::read_all(node_file());
  host::write_all(message_file(2), "first");
  support::held_lock holder(node_file(), host::node_record_range(2));
  auto start = std::chrono::steady_clock::now();
  send_node_message(rt, 2, "second");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(50));
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_EQ("firstsecond", host::read_all(message_file(2)));
  EXPECT_EQ(before, host::read_all(node_file()));
}

// When the record cannot be locked, the message is in the file all the
// same and the record is left as it was.
TEST_F(NodeMessagesTest, RecordLockedElsewhereLeavesTheFlagUnset) {
  std::string before = host::read_all(node_file());
  support::held_lock holder(node_file(), host::node_record_range(2));
  send_node_message(rt, 2, "hello");
  EXPECT_BYTES_EQ("\aError unlocking and reading NODE.DAB\r\r\n", take_output());
  EXPECT_EQ("hello", host::read_all(message_file(2)));
  EXPECT_EQ(before, host::read_all(node_file()));
}

// The host reads msgs/ only: a data directory without it gets one.
TEST_F(NodeMessagesTest, MissingMessageDirectoryIsMade) {
  std::filesystem::remove_all(root + "/data/msgs");
  send_node_message(rt, 2, "hello");
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_EQ("hello", host::read_all(root + "/data/msgs/n002.msg"));
}

TEST_F(NodeMessagesTest, MessageFileThatCannotBeOpened) {
  std::filesystem::create_directories(root + "/data/msgs/n002.msg");
  std::string before = host::read_all(node_file());
  send_node_message(rt, 2, "hello");
  EXPECT_BYTES_EQ("Couldn't open " + root + "/data/msgs/n002.msg for append\r\r\n", take_output());
  EXPECT_EQ(before, host::read_all(node_file()));
}

struct refusal_case {
  const char* name;
  uint16_t node5_misc;  // node 5's flags for the case
  const char* keys;     // after Ctrl-P
  const char* shown;    // what ends the dialogue
};

// Dialogues of a caller below 90 that end without sending anything.
const refusal_case refusal_cases[] = {
    {"idle node", 0x0010, "3", "\r\r\nNode 3 is not in use.\r\r\n"},
    {"hidden node", 0x0010, "4", "\r\r\nNode 4 is not in use.\r\r\n"},
    {"this node", 0x0010, "1", "\r\r\nThere's no need to send a message to yourself.\r\r\n"},
    {"no messages", 0x0010, "5", "\r\r\nDon't bug ANNE.\r\r\n"},
    {"no messages, anonymous", 0x0011, "5", "\r\r\nDon't bug UNKNOWN USER.\r\r\n"},
    {"quit", 0x0010, "q", "[2]: Q\r\n"},
    {"empty message", 0x0010, "2\r", "Message: "},
};

TEST_F(NodeMessagesTest, DialoguesThatSendNothing) {
  for (const refusal_case& c : refusal_cases) {
    SCOPED_TRACE(c.name);
    set_nodes(
        {node_of(3, 5), node_of(3, 2), node_of(0), node_of(4, 4), node_of(3, 3, 0, c.node5_misc)});
    rt.session.last_node_messaged = 0;
    std::string before = host::read_all(node_file());
    std::string shown = dialogue(c.keys);
    EXPECT_NE(std::string::npos, shown.find(c.shown)) << support::escape_bytes(shown);
    for (int n = 1; n <= 5; ++n) EXPECT_FALSE(message_file_exists(n)) << n;
    EXPECT_EQ(before, host::read_all(node_file()));
  }
}

// A sysop may write to an idle node (its file only), a hidden node and a
// node that takes no messages.
TEST_F(NodeMessagesTest, SysopSendsWhereCallersCannot) {
  rt.session.security_level = 90;
  dialogue("3idle\r");
  dialogue("4hidden\r");
  dialogue("5busy\r");
  EXPECT_BYTES_EQ(one_node_message("CAROL", "idle"), host::read_all(message_file(3)));
  EXPECT_BYTES_EQ(one_node_message("CAROL", "hidden"), host::read_all(message_file(4)));
  EXPECT_BYTES_EQ(one_node_message("CAROL", "busy"), host::read_all(message_file(5)));
  EXPECT_EQ(0, node_in_file(3).misc);  // not in use: not flagged
  EXPECT_EQ(NODE_MESSAGE_WAITING, node_in_file(4).misc);
  EXPECT_EQ(NODE_MESSAGE_WAITING | NODE_NO_MESSAGES, node_in_file(5).misc);
}

TEST_F(NodeMessagesTest, SendToAllSkipsThisNodeIdleNodesAndThoseTakingNoMessages) {
  dialogue("aHi all\r");
  EXPECT_BYTES_EQ(all_nodes_message("CAROL", "Hi all"), host::read_all(message_file(2)));
  EXPECT_EQ(NODE_MESSAGE_WAITING, node_in_file(2).misc);
  for (int n : {1, 3, 4, 5}) EXPECT_FALSE(message_file_exists(n)) << n;
  EXPECT_EQ(0, node_in_file(1).misc);
}

TEST_F(NodeMessagesTest, SysopSendsToAllActiveNodes) {
  rt.session.security_level = 90;
  dialogue("aHi all\r");
  for (int n : {2, 4, 5})
    EXPECT_BYTES_EQ(all_nodes_message("CAROL", "Hi all"), host::read_all(message_file(n)));
  for (int n : {1, 3}) EXPECT_FALSE(message_file_exists(n)) << n;
}

TEST_F(NodeMessagesTest, AnonymousSenderIsNamedUnknownUser) {
  set_nodes({node_of(3, 5, 0, NODE_ANONYMOUS), node_of(3, 2)});
  dialogue("2psst\r");
  EXPECT_BYTES_EQ(one_node_message("UNKNOWN USER", "psst"), host::read_all(message_file(2)));
}

TEST_F(NodeMessagesTest, DefaultNodeIsForgottenWhenNoLongerInUse) {
  rt.session.last_node_messaged = 3;  // idle now
  EXPECT_NE(std::string::npos, dialogue("q").find("[2]: "));
  rt.session.last_node_messaged = 5;  // still in use
  EXPECT_NE(std::string::npos, dialogue("q").find("[5]: "));
  // Enter alone takes the default.
  EXPECT_NE(std::string::npos, dialogue("\r").find("Don't bug ANNE."));
  rt.session.security_level = 90;
  dialogue("\rto anne\r");
  EXPECT_BYTES_EQ(one_node_message("CAROL", "to anne"), host::read_all(message_file(5)));
}

}  // namespace
