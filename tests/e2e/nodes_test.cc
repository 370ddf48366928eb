// Two real doors on one scratch host tree, node 1 and node 2, each under its
// own pseudo-terminal: the node list (Ctrl-U), node messages (Ctrl-P) as the
// host finds them in msgs/nNNN.msg and NODE.DAB, and a record that another
// process holds locked.
//
// The sample's NODE.DAB: node 1 the sysop (THE SYSOP, user 1) at the main
// menu, node 2 JOHN DOE (user 2) running the first external program at
// 28800 bps, node 3 idle, node 4 MARY SMITH (user 4) hidden, reading
// messages at 14400 bps, node 5 offline. Both terminals are plain, so the
// screens read as text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/error_log_lines.h"
#include "tests/e2e/sysop_session.h"
#include "tests/support/harness.h"

namespace {

using namespace support;

constexpr const char* CTRL_P = "\x10";
constexpr const char* CTRL_U = "\x15";
constexpr const char* PROMPT = "Your choice? ";

// One door at its menu.
struct node_door {
  door_process door;
  node_door(const scratch_tree& tree, int node)
      : door(door_options(tree, "../node" + std::to_string(node) + "/")) {
    EXPECT_TRUE(door.expect(PROMPT)) << escape_bytes(door.transcript());
  }

  // Sends keys and returns what the door showed up to `until`.
  std::string keys(std::string_view keys, std::string_view until) {
    std::size_t from = door.read_position();
    EXPECT_TRUE(door.send(keys));
    bool seen = door.expect(until);
    EXPECT_TRUE(seen) << "waited for " << escape_bytes(until) << ":\n"
                      << escape_bytes(door.transcript().substr(from));
    return door.transcript().substr(from, door.read_position() - from);
  }

  // A whole message dialogue from the menu: Ctrl-P, the node choice, then
  // the text (when there is one), back to the menu's prompt.
  std::string message(std::string_view choice, std::string_view text = {}) {
    std::string shown = keys(CTRL_P, "]: ");
    if (text.empty()) return shown + keys(choice, PROMPT);
    shown += keys(choice, "Message: ");
    return shown + keys(std::string(text) + "\r", PROMPT);
  }

  void quit() {
    ASSERT_TRUE(door.send("Q"));
    EXPECT_EQ(exited_with(0), door.wait_exit());
  }
};

// A node message as the host finds it in the file, from node `from`.
std::string one_node_message(int from, const std::string& sender, const std::string& text) {
  return "\a\1_\1w\1hNode  " + std::to_string(from) + ": \1g" + sender +
         "\1n\1g sent you a message:\r\n\1w\1h\0014" + text + "\1n\r\n";
}
std::string all_nodes_message(int from, const std::string& sender, const std::string& text) {
  return "\a\1_\1w\1hNode  " + std::to_string(from) + ": \1g" + sender +
         "\1n\1g sent all nodes a message:\r\n\1w\1h\0014" + text + "\1n\r\n";
}

std::string message_file(const scratch_tree& tree, int node) {
  char name[16];
  snprintf(name, sizeof name, "n%03d.msg", node);
  return tree.data_dir() + "/msgs/" + name;
}
std::string node_file(const scratch_tree& tree) { return tree.ctrl_dir() + "/node.dab"; }

// An exclusive lock on node n's record, held by this test process (another
// process than the door's) for as long as the object lives.
struct record_lock {
  int fd;
  record_lock(const std::string& path, int node) : fd(open(path.c_str(), O_RDWR)) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = (node - 1) * 15;
    lock.l_len = 15;
    EXPECT_EQ(0, fcntl(fd, F_OFD_SETLK, &lock));
  }
  ~record_lock() { close(fd); }
};

TEST(Nodes, CtrlUListsTheActiveNodes) {
  scratch_tree tree = sysop::plain_tree();
  node_door sysop(tree, 1);
  node_door caller(tree, 2);
  EXPECT_BYTES_EQ(
      "\r\n\r\n"
      "Node  1: THE SYSOP at main menu locally\r\n"
      "Node  2: JOHN DOE running TOLLDOOR 1-900 Redemption at 28800bps\r\n"
      "Node  4: MARY SMITH reading messages at 14400bps [Q]\r\n"
      "\r\nYour choice? ",
      sysop.keys(CTRL_U, PROMPT));
  // A caller below 90 sees the hidden node as idle, so it is not listed.
  EXPECT_BYTES_EQ(
      "\r\n\r\n"
      "Node  1: THE SYSOP at main menu locally\r\n"
      "Node  2: JOHN DOE running TOLLDOOR 1-900 Redemption at 28800bps\r\n"
      "\r\nYour choice? ",
      caller.keys(CTRL_U, PROMPT));
  sysop.quit();
  caller.quit();
}

// Node 1 sends to node 2: the message is in node 2's file byte for byte
// and node 2's record has 0800h set, nothing else of it changed. A second
// message goes into the file, and the record, already flagged, is neither
// locked nor written: this test holds it locked meanwhile, and the door
// says nothing and does not wait.
TEST(Nodes, MessageToANodeAndASecondOne) {
  scratch_tree tree = sysop::plain_tree();
  node_door sysop(tree, 1);
  node_door caller(tree, 2);
  node_fields before = read_node_record(node_file(tree), 2);
  std::string shown = sysop.message("2", "Hello John");
  EXPECT_BYTES_EQ(
      "\r\n\r\n"
      "Node  2: JOHN DOE running TOLLDOOR 1-900 Redemption at 28800bps\r\n"
      "Node  4: MARY SMITH reading messages at 14400bps [Q]\r\n"
      "\r\r\nNumber of node to send message to, All, or Quit [2]: 2\r\n"
      "Message: Hello John\r\r\n"
      "\r\nYour choice? ",
      shown);
  EXPECT_BYTES_EQ(one_node_message(1, "THE SYSOP", "Hello John"), read_file(message_file(tree, 2)));
  node_fields flagged = before;
  flagged.misc |= 0x0800;
  EXPECT_EQ(flagged, read_node_record(node_file(tree), 2));

  std::string file_before = read_file(node_file(tree));
  {
    record_lock held(node_file(tree), 2);
    auto start = std::chrono::steady_clock::now();
    shown = sysop.message("\r", "Again");  // Enter: the node chosen last time
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(std::string::npos, shown.find("NODE.DAB")) << escape_bytes(shown);
    EXPECT_BYTES_CONTAIN(shown, "[2]: \r\nMessage: Again\r\r\n");
  }
  EXPECT_BYTES_EQ(one_node_message(1, "THE SYSOP", "Hello John") +
                      one_node_message(1, "THE SYSOP", "Again"),
                  read_file(message_file(tree, 2)));
  EXPECT_EQ(file_before, read_file(node_file(tree)));
  // Node 2's door is still at its menu and answers.
  EXPECT_BYTES_CONTAIN(caller.keys(CTRL_U, PROMPT), "Node  2: JOHN DOE");
  sysop.quit();
  caller.quit();
}

// While another process holds node 2's record locked, the door gives up
// flagging it after its attempts (about a tenth of a second) with its
// message; the message is in the file all the same, the record is as it
// was, and the door goes on.
TEST(Nodes, RecordLockedByAnotherProcess) {
  scratch_tree tree = sysop::plain_tree();
  time_t start = wall_now();
  node_door sysop(tree, 1);
  node_door caller(tree, 2);
  std::string file_before = read_file(node_file(tree));
  std::string shown;
  {
    record_lock held(node_file(tree), 2);
    shown = sysop.message("2", "Locked out");
  }
  EXPECT_BYTES_CONTAIN(shown,
                       "Message: Locked out\r\r\n\aError unlocking and reading "
                       "NODE.DAB\r\r\n\r\nYour choice? ");
  // The sysop's error log has it too, with the record and the reason.
  // (Paths as the host's drop file gives them, from the door's directory.)
  EXPECT_EQ(std::vector<std::string>{"node 1 #0001 THE SYSOP: Error unlocking and reading "
                                     "../node1/../ctrl/node.dab, record of node 2: Resource "
                                     "temporarily unavailable"},
            errlog::entries(tree.door_dir(), start, wall_now()));
  EXPECT_BYTES_EQ(one_node_message(1, "THE SYSOP", "Locked out"), read_file(message_file(tree, 2)));
  EXPECT_EQ(file_before, read_file(node_file(tree)));
  // The door goes on: once the lock is gone the flag can be set.
  sysop.message("2", "Now");
  EXPECT_EQ(0x0800, read_node_record(node_file(tree), 2).misc);
  sysop.quit();
  caller.quit();
}

// A message file that cannot be opened: the sender is told as before, the
// sysop's error log names the node, the file and the reason.
TEST(Nodes, MessageThatCannotBeSentIsOnTheSysopsRecord) {
  scratch_tree tree = sysop::plain_tree();
  std::filesystem::create_directories(message_file(tree, 2));  // a directory in its place
  time_t start = wall_now();
  node_door sysop(tree, 1);
  std::string shown = sysop.message("2", "Hello");
  EXPECT_BYTES_CONTAIN(shown, "Message: Hello\r\r\nCouldn't open ");
  sysop.quit();
  EXPECT_EQ(std::vector<std::string>{"node 1 #0001 THE SYSOP: Message to node 2 not sent: cannot "
                                     "open ../node1/../data/msgs/n002.msg: Is a directory"},
            errlog::entries(tree.door_dir(), start, wall_now()));
}

struct refusal_case {
  const char* name;
  int node;  // the record changed for the case
  node_fields record;
  const char* keys;  // the node typed at the dialogue's prompt
  const char* said;  // what ends the dialogue
};

// Dialogues of a caller below 90 (node 2) that send nothing.
TEST(Nodes, DialoguesThatSendNothing) {
  const refusal_case cases[] = {
      {"idle node", 3, {.status = 0}, "3", "\r\r\nNode 3 is not in use.\r\r\n"},
      {"hidden node",
       4,
       {.status = 4, .action = 1, .user = 4},
       "4",
       "\r\r\nNode 4 is not in use.\r\r\n"},
      {"this node",
       2,
       {.status = 3, .action = 8, .user = 2, .connect_rate = 28800, .aux = 1},
       "2",
       "\r\r\nThere's no need to send a message to yourself.\r\r\n"},
      {"no messages",
       1,
       {.status = 3, .user = 1, .misc = 0x0010},
       "1",
       "\r\r\nDon't bug THE SYSOP.\r\r\n"},
      {"no messages, anonymous",
       1,
       {.status = 3, .user = 1, .misc = 0x0011},
       "1",
       "\r\r\nDon't bug UNKNOWN USER.\r\r\n"},
  };
  scratch_tree tree = sysop::plain_tree();
  node_door sysop(tree, 1);
  node_door caller(tree, 2);
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    node_fields saved = read_node_record(node_file(tree), c.node);
    write_node_record(node_file(tree), c.node, c.record);
    std::string before = read_file(node_file(tree));
    std::string shown = caller.message(c.keys);
    EXPECT_BYTES_CONTAIN(shown, std::string(c.said) + "\r\nYour choice? ");
    EXPECT_EQ(before, read_file(node_file(tree)));
    write_node_record(node_file(tree), c.node, saved);
  }
  EXPECT_EQ(std::vector<std::string>{}, list_dir(tree.data_dir() + "/msgs"));
  sysop.quit();
  caller.quit();
}

// A send to all from a caller below 90 skips this node, nodes not in use
// (idle node 3, hidden node 4) and a node whose user takes no messages
// (node 5 here); a sysop's skips only this node and the idle one.
TEST(Nodes, SendToAll) {
  scratch_tree tree = sysop::plain_tree();
  write_node_record(node_file(tree), 5, {.status = 3, .user = 4, .misc = 0x0010});
  node_door sysop(tree, 1);
  node_door caller(tree, 2);
  caller.message("A", "Hi all");
  EXPECT_EQ(std::vector<std::string>{"n001.msg"}, list_dir(tree.data_dir() + "/msgs"));
  EXPECT_BYTES_EQ(all_nodes_message(2, "JOHN DOE", "Hi all"), read_file(message_file(tree, 1)));
  EXPECT_EQ(0x0800, read_node_record(node_file(tree), 1).misc);

  sysop.message("a", "Sysop to all");
  EXPECT_EQ((std::vector<std::string>{"n001.msg", "n002.msg", "n004.msg", "n005.msg"}),
            list_dir(tree.data_dir() + "/msgs"));
  for (int n : {2, 4, 5})
    EXPECT_BYTES_EQ(all_nodes_message(1, "THE SYSOP", "Sysop to all"),
                    read_file(message_file(tree, n)))
        << n;
  EXPECT_EQ(0x0800, read_node_record(node_file(tree), 2).misc);
  EXPECT_EQ(0, read_node_record(node_file(tree), 3).misc);
  EXPECT_EQ(0x0800, read_node_record(node_file(tree), 4).misc);
  EXPECT_EQ(0x0810, read_node_record(node_file(tree), 5).misc);
  sysop.quit();
  caller.quit();
}

// The host says 255 nodes but NODE.DAB holds only the sample's 5 records:
// each missing record is reported once and at once, so a Ctrl-U lists all
// 255 within a second, and a caller who hangs up during such a listing
// ends the door within a second too. (Screens of 0 rows: no page pauses.)
TEST(Nodes, ListingPastTheEndOfTheNodeFileIsQuick) {
  scratch_tree tree = sysop::plain_tree();
  for (int node : {1, 2}) {
    replace_line(tree.node_dir(node) + "/xtrn.dat", XTRN_NODE_COUNT, "255");
    replace_line(tree.node_dir(node) + "/xtrn.dat", XTRN_ROWS, "0");
  }
  const std::string error_line = "\aError unlocking and reading NODE.DAB\r\r\n";
  {
    node_door sysop(tree, 1);
    auto start = std::chrono::steady_clock::now();
    std::string shown = sysop.keys(CTRL_U, PROMPT);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_BYTES_CONTAIN(shown,
                         "Node  4: MARY SMITH reading messages at 14400bps [Q]\r\n" + error_line);
    size_t errors = 0;
    for (size_t at = shown.find(error_line); at != std::string::npos;
         at = shown.find(error_line, at + 1))
      ++errors;
    EXPECT_EQ(250u, errors);
    sysop.quit();
  }
  node_door caller(tree, 2);
  ASSERT_TRUE(caller.door.send(CTRL_U));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the listing has begun
  caller.door.hang_up();
  auto start = std::chrono::steady_clock::now();
  std::optional<exit_status> ended = caller.door.wait_exit(std::chrono::seconds(1));
  EXPECT_TRUE(ended.has_value()) << "still running a second after the hang-up";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Names from the host's files (the caller's name in XTRN.DAT, a program's
// name there, a user's name in USER/NAME.DAT) holding attribute codes, ESC
// and DEL reach nobody's screen or message file with them: the bytes are
// taken out, and a percent sign is only a percent sign.
TEST(Nodes, NamesFromTheHostFilesCarryNoControlBytes) {
  scratch_tree tree = sysop::plain_tree();
  replace_line(tree.node_dir(2) + "/xtrn.dat", XTRN_NAME, "EVIL\x01L" + ERASE_SCREEN + "\x7fGUY");
  replace_line(tree.node_dir(1) + "/xtrn.dat", XTRN_PROGRAM_COUNT + 1,
               "\x01LTOLLDOOR\x01r\x07 1-900");
  write_file(tree.data_dir() + "/user/name.dat",
             name_file_bytes(
                 {"THE SYSOP", "%s%n%x\x01L" + ERASE_SCREEN + "DOE", "", "MARY SMITH"}));
  node_door sysop(tree, 1);
  node_door caller(tree, 2);
  EXPECT_BYTES_EQ(
      "\r\n\r\n"
      "Node  1: THE SYSOP at main menu locally\r\n"
      "Node  2: %s%n%xL[2JDOE running LTOLLDOORr 1-900 at 28800bps\r\n"
      "Node  4: MARY SMITH reading messages at 14400bps [Q]\r\n"
      "\r\nYour choice? ",
      sysop.keys(CTRL_U, PROMPT));
  caller.message("1", "hi");
  EXPECT_BYTES_EQ(one_node_message(2, "EVILL[2JGUY", "hi"), read_file(message_file(tree, 1)));
  sysop.quit();
  caller.quit();
}

}  // namespace
