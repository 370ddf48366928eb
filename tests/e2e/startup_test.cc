// The door's start-up as the host sees it: the usage error, each failure to
// read its own or the host's files, and the first menu, with the exact bytes
// and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <functional>
#include <string>

#include "tests/e2e/screens.h"
#include "tests/support/harness.h"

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

TEST(Startup, UsageErrorWithoutANodeDirectory) {
  scratch_tree tree = make_scratch_tree();
  for (io_mode mode : MODES) {
    SCOPED_TRACE(mode_name(mode));
    process_options options = door_options(tree, "", mode);
    options.argv = {door_path()};
    ended run = run_to_end(options);
    EXPECT_EQ(exited_with(0), run.status);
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

struct failure_case {
  const char* name;
  std::function<void(const scratch_tree&)> break_tree;
  std::string shown;
};

TEST(Startup, EachFailureEndsWithItsTextAndExitCode1) {
  const failure_case cases[] = {
      {"TOLLDOOR.CFG missing",
       [](const scratch_tree& t) { remove_file(t.door_dir() + "/TOLLDOOR.CFG"); },
       "Error Opening TOLLDOOR.CFG\r\r\n"},
      {"TABSTEXT.DAT missing",
       [](const scratch_tree& t) { remove_file(t.door_dir() + "/TABSTEXT.DAT"); },
       "Error Opening TABSTEXT.DAT\r\r\n"},
      {"XTRN.DAT missing", [](const scratch_tree& t) { remove_file(t.node_dir(1) + "/xtrn.dat"); },
       NO_DROP_FILE},
      // The session has started the colour terminal: the attribute reset
      // comes first, and the text goes through the terminal output.
      {"NODE.DAB missing", [](const scratch_tree& t) { remove_file(t.ctrl_dir() + "/node.dab"); },
       RESET + "\r\r\n\aError opening ../node1/../ctrl/NODE.DAB\r\r\n"},
      {"USER/NAME.DAT missing",
       [](const scratch_tree& t) { remove_file(t.data_dir() + "/user/name.dat"); },
       RESET + "\r\r\n\aError opening ../node1/../data/USER/NAME.DAT\r\r\n"},
      // Something that is no file in a file's place is a file that cannot
      // be opened, and a named pipe is never waited on.
      {"TOLLDOOR.CFG a directory",
       [](const scratch_tree& t) { make_not_a_file(t.door_dir() + "/TOLLDOOR.CFG", false); },
       "Error Opening TOLLDOOR.CFG\r\r\n"},
      {"TABSTEXT.DAT a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.door_dir() + "/TABSTEXT.DAT", true); },
       "Error Opening TABSTEXT.DAT\r\r\n"},
      {"XTRN.DAT a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.node_dir(1) + "/xtrn.dat", true); },
       NO_DROP_FILE},
      {"NODE.DAB a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.ctrl_dir() + "/node.dab", true); },
       RESET + "\r\r\n\aError opening ../node1/../ctrl/NODE.DAB\r\r\n"},
      {"USER/NAME.DAT a named pipe",
       [](const scratch_tree& t) { make_not_a_file(t.data_dir() + "/user/name.dat", true); },
       RESET + "\r\r\n\aError opening ../node1/../data/USER/NAME.DAT\r\r\n"},
  };
  for (const failure_case& c : cases) {
    for (io_mode mode : MODES) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode_name(mode));
      scratch_tree tree = make_scratch_tree();
      c.break_tree(tree);
      auto before = snapshot_dir(tree.root());
      ended run = run_to_end(door_options(tree, "../node1/", mode));
      EXPECT_EQ(exited_with(1), run.status);
      EXPECT_BYTES_EQ(c.shown, run.out);
      EXPECT_EQ(before, snapshot_dir(tree.root())) << "a file changed";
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
