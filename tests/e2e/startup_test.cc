// The door's start-up as the host sees it: the usage error, each failure to
// read its own or the host's files, and the first menu, with the exact bytes
// and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/error_log_lines.h"
#include "tests/e2e/screens.h"
#include "tests/support/harness.h"
#include "tests/support/wall_clock.h"

namespace {

using namespace support;
using screens::terminal;

const io_mode MODES[] = {io_mode::pty, io_mode::pipes};
const char* mode_name(io_mode mode) { return mode == io_mode::pty ? "pty" : "pipes"; }

// Runs the door to its end with no keys: what it wrote and how it ended.
struct ended {
  std::string out;
  exit_status status;
};
ended run_to_end(const process_options& options) {
  door_process door(options);
  std::optional<exit_status> status = door.wait_exit();
  EXPECT_TRUE(status.has_value()) << "the door did not end";
  return {door.transcript(), status.value_or(killed_by(9))};
}

// The error log's entry of a start-up failure before the drop file is read.
const std::string LOGGED = "node 0 #0000 : Start-up failed: ";

TEST(Startup, UsageErrorWithoutANodeDirectory) {
  scratch_tree tree = make_scratch_tree();
  for (io_mode mode : MODES) {
    SCOPED_TRACE(mode_name(mode));
    process_options options = door_options(tree, "", mode);
    options.argv = {door_path()};
    remove_file(tree.door_dir() + "/TOLLERR.LOG");
    time_t started = support::wall_now();
    ended run = run_to_end(options);
    EXPECT_EQ(exited_with(0), run.status);
    EXPECT_EQ(std::vector<std::string>{LOGGED +
                                       "no node directory, neither as the argument nor "
                                       "in SBBSNODE (started in " +
                                       std::filesystem::canonical(tree.door_dir()).string() + ")"},
              errlog::entries(tree.door_dir(), started, support::wall_now()));
    EXPECT_BYTES_EQ(
        "\r\r\nTOLLDOOR - Release: 2.3\r\r\n"
        "\r\r\nFATAL ERROR #001 - Incorrect Number Of Command Line Parameters\r\r\n"
        "\r\r\nCorrect Usage: TOLLDOOR [--utf8 | --utf8=auto] [node dir]"
        "\r\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\r\n",
        run.out);
  }
}

// What the door says when it cannot open node 1's XTRN.DAT.
const std::string NO_DROP_FILE =
    "TOLLDOOR - Release: 2.0 \xE0lpha\r\r\n"
    "\r\r\nFATAL ERROR #004 - Unable To Open \"../node1/XTRN.DAT\""
    "\r\r\nHow To Solve This: Make sure the SBBSNODE is set to the proper directory"
    "\r\r\n                   or make sure the XTRN.DAT file is being made by SBBS"
    "\r\r\n                   and is being placed in the NODE directory by SBBS"
    "\r\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\r\n";

// Replaces a file with a directory or a named pipe.
void make_not_a_file(const std::string& path, bool pipe) {
  remove_file(path);
  if (pipe)
    ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
  else
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
}

// Node 1's drop file with only its first `lines` lines, or with line
// `garbled` (counted from 1) emptied.
void cut_drop_file(const scratch_tree& t, size_t lines, size_t garbled = 0) {
  const std::string path = t.node_dir(1) + "/xtrn.dat";
  std::vector<std::string> kept = split_lines(read_file(path));
  if (kept.size() > lines) kept.resize(lines);
  if (garbled) kept[garbled - 1] = "";
  std::string bytes;
  for (const std::string& line : kept) bytes += line + "\r\n";
  write_file(path, bytes);
}

struct failure_case {
  const char* name;
  std::function<void(const scratch_tree&)> break_tree;
  std::string shown;
  // The error log's entry after its date and time, ROOT standing for the
  // tree's full path.
  std::string logged;
};

const std::string LOGGED_NODE_1 = "node 1 #0001 THE SYSOP: Start-up failed: ";
const std::string FROM_LINE_5 = " (the directory of line 5 of ROOT/node1/xtrn.dat)";
const std::string FROM_LINE_6 = " (the directory of line 6 of ROOT/node1/xtrn.dat)";
const std::string NO_FILE = " cannot be opened: No such file or directory";
const std::string A_DIRECTORY = " cannot be opened: Is a directory";
const std::string A_PIPE = " cannot be opened: No such device or address";

TEST(Startup, EachFailureEndsWithItsTextAndExitCode1) {
  const failure_case cases[] = {
      {"TOLLDOOR.CFG missing",
       [](const scratch_tree& t) { remove_file(t.door_dir() + "/TOLLDOOR.CFG"); },
       "Error Opening TOLLDOOR.CFG\r\r\n", LOGGED + "ROOT/door/TOLLDOOR.CFG" + NO_FILE},
      {"TABSTEXT.DAT missing",
       [](const scratch_tree& t) { remove_file(t.door_dir() + "/TABSTEXT.DAT"); },
       "Error Opening TABSTEXT.DAT\r\r\n", LOGGED + "ROOT/door/TABSTEXT.DAT" + NO_FILE},
      {"XTRN.DAT missing", [](const scratch_tree& t) { remove_file(t.node_dir(1) + "/xtrn.dat"); },
       NO_DROP_FILE, LOGGED + "ROOT/node1/XTRN.DAT" + NO_FILE},
      // Cut after this node's number: before, the visit ran with no time
      // left and ended at the first key with exit code 0.
      {"XTRN.DAT cut short", [](const scratch_tree& t) { cut_drop_file(t, 8); },
       "Error reading ../node1/XTRN.DAT: it ends before line 9\r\r\n",
       "node 1 #0000 THE SYSOP: Start-up failed: ROOT/node1/xtrn.dat ends before line 9, a line "
       "the door reads (lines 1 to 37+N, N the count of line 32)"},
      {"XTRN.DAT without its expiry line", [](const scratch_tree& t) { cut_drop_file(t, 38); },
       "Error reading ../node1/XTRN.DAT: it ends before line 39\r\r\n",
       LOGGED_NODE_1 + "ROOT/node1/xtrn.dat ends before line 39, a line the door reads (lines 1 "
                       "to 37+N, N the count of line 32)"},
      // The session has started the colour terminal: the attribute reset
      // comes first, and the text goes through the terminal output.
      {"NODE.DAB missing", [](const scratch_tree& t) { remove_file(t.ctrl_dir() + "/node.dab"); },
       RESET + "\r\r\n\aError opening ../node1/../ctrl/NODE.DAB\r\r\n",
       LOGGED_NODE_1 + "ROOT/ctrl/NODE.DAB" + NO_FILE + FROM_LINE_5},
      // A garbled control directory: the screen names no directory, the
      // log the file it looked for and the line it came from.
      {"XTRN.DAT line 5 empty", [](const scratch_tree& t) { cut_drop_file(t, 100, 5); },
       RESET + "\r\r\n\aError opening NODE.DAB\r\r\n",
       LOGGED_NODE_1 + "ROOT/door/NODE.DAB" + NO_FILE + FROM_LINE_5},
      {"USER/NAME.DAT missing",
       [](const scratch_tree& t) { remove_file(t.data_dir() + "/user/name.dat"); },
       RESET + "\r\r\n\aError opening ../node1/../data/USER/NAME.DAT\r\r\n",
       LOGGED_NODE_1 + "ROOT/data/user/NAME.DAT" + NO_FILE + FROM_LINE_6},
      // Something that is no file in a file's place is a file that cannot
      // be opened, and a named pipe is never waited on.
      {"TOLLDOOR.CFG a directory",
       [](const scratch_tree& t) { make_not_a_file(t.door_dir() + "/TOLLDOOR.CFG", false); },
       "Error Opening TOLLDOOR.CFG\r\r\n", LOGGED + "ROOT/door/TOLLDOOR.CFG" + A_DIRECTORY},
      {"TABSTEXT.DAT a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.door_dir() + "/TABSTEXT.DAT", true); },
       "Error Opening TABSTEXT.DAT\r\r\n", LOGGED + "ROOT/door/TABSTEXT.DAT" + A_PIPE},
      {"XTRN.DAT a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.node_dir(1) + "/xtrn.dat", true); },
       NO_DROP_FILE, LOGGED + "ROOT/node1/xtrn.dat" + A_PIPE},
      {"NODE.DAB a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.ctrl_dir() + "/node.dab", true); },
       RESET + "\r\r\n\aError opening ../node1/../ctrl/NODE.DAB\r\r\n",
       LOGGED_NODE_1 + "ROOT/ctrl/node.dab" + A_PIPE + FROM_LINE_5},
      {"USER/NAME.DAT a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.data_dir() + "/user/name.dat", true); },
       RESET + "\r\r\n\aError opening ../node1/../data/USER/NAME.DAT\r\r\n",
       LOGGED_NODE_1 + "ROOT/data/user/name.dat" + A_PIPE + FROM_LINE_6},
  };
  for (const failure_case& c : cases) {
    for (io_mode mode : MODES) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode_name(mode));
      scratch_tree tree = make_scratch_tree();
      c.break_tree(tree);
      auto before = snapshot_dir(tree.root());
      time_t started = support::wall_now();
      ended run = run_to_end(door_options(tree, "../node1/", mode));
      EXPECT_EQ(exited_with(1), run.status);
      EXPECT_BYTES_EQ(c.shown, run.out);
      std::string logged = c.logged;
      const std::string root = std::filesystem::canonical(tree.root()).string();
      for (size_t at; (at = logged.find("ROOT")) != std::string::npos;) logged.replace(at, 4, root);
      EXPECT_EQ(std::vector<std::string>{logged},
                errlog::entries(tree.door_dir(), started, support::wall_now()));
      auto after = snapshot_dir(tree.root());
      after.erase("door/TOLLERR.LOG");
      EXPECT_EQ(before, after) << "a file changed";
    }
  }
}

TEST(Startup, NodeDirectoryFromSbbsnode) {
  scratch_tree tree = make_scratch_tree();
  process_options options = door_options(tree);
  options.argv = {door_path()};
  options.set_env = {{"SBBSNODE", tree.node_dir(2)}};  // no final separator
  door_process door(options);
  ASSERT_TRUE(door.expect("Your choice? "));
  ASSERT_TRUE(door.send("q"));
  EXPECT_EQ(exited_with(0), door.wait_exit());
  // Node 2's caller: no sysop block.
  EXPECT_BYTES_EQ(screens::menu_screen(terminal::colour, {}) + screens::echo(terminal::colour, 'Q'),
                  door.transcript());
}

TEST(Startup, ArgumentWinsOverSbbsnodeAndLaterArgumentsAreIgnored) {
  scratch_tree tree = make_scratch_tree();
  process_options options = door_options(tree, "../node1");
  options.argv.push_back("../node2/");
  options.set_env = {{"SBBSNODE", "../node2/"}};
  door_process door(options);
  ASSERT_TRUE(door.expect("Your choice? "));
  ASSERT_TRUE(door.send("Q"));
  EXPECT_EQ(exited_with(0), door.wait_exit());
  // Node 1's sysop: the sysop block shows.
  EXPECT_BYTES_EQ(screens::menu_screen(terminal::colour, {.sysop = true}) +
                      screens::echo(terminal::colour, 'Q'),
                  door.transcript());
}

TEST(Startup, HostTreeAndDoorFilesInLowerCase) {
  scratch_tree tree = make_scratch_tree();
  // The sample host keeps node.dab, user/name.dat and xtrn.dat in lower
  // case already; the door's own files go lower case too.
  for (const char* name : {"TOLLDOOR.CFG", "TABSTEXT.DAT"}) {
    std::string upper = tree.door_dir() + "/" + name, lower = upper;
    for (size_t i = tree.door_dir().size(); i < lower.size(); ++i)
      lower[i] = char(std::tolower(lower[i]));
    write_file(lower, read_file(upper));
    remove_file(upper);
  }
  door_process door(door_options(tree, "../node1/"));
  ASSERT_TRUE(door.expect("Your choice? "));
  ASSERT_TRUE(door.send("q"));
  EXPECT_EQ(exited_with(0), door.wait_exit());
  EXPECT_BYTES_EQ(screens::menu_screen(terminal::colour, {.sysop = true}) +
                      screens::echo(terminal::colour, 'Q'),
                  door.transcript());
}

// The host's files at start-up in the letter case of today's host (lower
// case) and of the host of old (capitals): each is found by the first call
// made on it, or for the host of old by the second; INTRSBBS.DAT, which
// today's host never writes, costs no call of its own (the node directory's
// names, read once, say it is not there). Traced with strace: each name's
// calls that found nothing. Skipped where strace is not installed.
TEST(Startup, HostFilesFoundByTheirFirstOrSecondCall) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  struct layout {
    const char* name;
    std::vector<std::pair<std::string, std::string>> moves;  // from, to (in the tree)
    int misses_xtrn, misses_node, misses_names;
  };
  const layout layouts[] = {
      {"today's host", {}, 0, 0, 0},
      {"the host of old",
       {{"node1/xtrn.dat", "node1/XTRN.DAT"},
        {"ctrl/node.dab", "ctrl/NODE.DAB"},
        {"data/user", "data/USER"},
        {"data/USER/name.dat", "data/USER/NAME.DAT"}},
       0,
       1,
       1},
  };
  for (const layout& l : layouts) {
    SCOPED_TRACE(l.name);
    scratch_tree tree = make_scratch_tree();
    for (const auto& [from, to] : l.moves)
      ASSERT_EQ(0, rename(tree.path(from).c_str(), tree.path(to).c_str())) << from;
    process_options options = door_options(tree, "../node1/");
    options.argv.insert(options.argv.begin(),
                        {"/usr/bin/strace", "-f", "-qq", "-o", tree.path("trace"), "-e",
                         "trace=open,openat,stat,lstat,newfstatat,statx,access,faccessat"});
    options.set_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};  // no leak check under strace
    door_process door(options);
    ASSERT_TRUE(door.expect("Your choice? "));
    ASSERT_TRUE(door.send("q"));
    EXPECT_EQ(exited_with(0), door.wait_exit());
    // The calls on each host file by its last name in any case, and those
    // of them that found no file.
    std::map<std::string, int> calls, misses;
    std::istringstream trace(read_file(tree.path("trace")));
    for (std::string line; std::getline(trace, line);) {
      size_t open_quote = line.find('"'), close_quote = line.find('"', open_quote + 1);
      if (close_quote == std::string::npos) continue;
      std::string path = line.substr(open_quote + 1, close_quote - open_quote - 1);
      std::string last = path.substr(path.rfind('/') + 1);
      for (char& c : last) c = char(std::tolower(static_cast<unsigned char>(c)));
      ++calls[last];
      if (line.find("= -1 ENOENT") != std::string::npos) ++misses[last];
    }
    EXPECT_EQ(l.misses_xtrn, misses["xtrn.dat"]);
    EXPECT_EQ(l.misses_node, misses["node.dab"]);
    EXPECT_EQ(l.misses_names, misses["name.dat"]);
    EXPECT_EQ(0, calls["intrsbbs.dat"]);
    EXPECT_LE(1, calls["xtrn.dat"]);  // the trace saw the start-up
  }
}

TEST(Startup, IntrsbbsIsConsumed) {
  scratch_tree tree = make_scratch_tree();
  write_file(tree.node_dir(2) + "/intrsbbs.dat", "12345\r\n");
  door_process door(door_options(tree, "../node2/"));
  ASSERT_TRUE(door.expect("Your choice? "));
  ASSERT_TRUE(door.send("q"));
  EXPECT_EQ(exited_with(0), door.wait_exit());
  EXPECT_FALSE(file_exists(tree.node_dir(2) + "/intrsbbs.dat"));
}

}  // namespace

namespace {

// --utf8 before the node directory: the door's bytes go out in UTF-8 from
// the first message on, and a screen of plain ASCII is the same as without.
TEST(Startup, Utf8OptionBeforeTheNodeDirectory) {
  scratch_tree tree = make_scratch_tree();
  remove_file(tree.node_dir(1) + "/xtrn.dat");
  process_options options = door_options(tree, "", io_mode::pipes);
  options.argv = {door_path(), "--utf8", "../node1/"};
  ended run = run_to_end(options);
  EXPECT_EQ(exited_with(1), run.status);
  EXPECT_EQ(0u, run.out.find("TOLLDOOR - Release: 2.0 \xce\xb1lpha\r\r\n"))
      << escape_bytes(run.out);

  scratch_tree good = make_scratch_tree();
  options = door_options(good, "");
  options.argv = {door_path(), "--utf8", "../node1/"};
  door_process door(options);
  ASSERT_TRUE(door.expect("Your choice? "));
  ASSERT_TRUE(door.send("q"));
  EXPECT_EQ(exited_with(0), door.wait_exit());
  EXPECT_BYTES_EQ(screens::menu_screen(terminal::colour, {.sysop = true}) +
                      screens::echo(terminal::colour, 'Q'),
                  door.transcript());
}

// --utf8=auto on a line that never answers the probe: after its wait the
// door goes on as a door of single bytes, the probe erased from the line.
TEST(Startup, Utf8AutoWithoutAnAnswer) {
  scratch_tree tree = make_scratch_tree();
  process_options options = door_options(tree, "", io_mode::pipes);
  options.argv = {door_path(), "--utf8=auto", "../node1/"};
  door_process door(options);
  ASSERT_TRUE(door.expect("Your choice? "));
  ASSERT_TRUE(door.send("q"));
  EXPECT_EQ(exited_with(0), door.wait_exit());
  std::string menu = screens::menu_screen(terminal::colour, {.sysop = true});
  EXPECT_BYTES_EQ(screens::RESET + "\r\xc3\xa9" + CURSOR_QUERY + "\r" + ERASE_EOL +
                      menu.substr(screens::RESET.size()) + screens::echo(terminal::colour, 'Q'),
                  door.transcript());
}

}  // namespace
