// The main menu on the real door: the screen on each terminal, the lines
// the settings hide, the sysop keys, and the ways out (Q, end of input,
// hang-up).
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "tests/e2e/screens.h"
#include "tests/support/harness.h"

namespace {

using namespace support;
using screens::echo;
using screens::menu_screen;
using screens::menu_shape;
using screens::terminal;

// Starts the door on node n of a tree, waits for the first prompt.
struct door_at_menu {
  door_process door;
  // Only the prompt is waited for, which skips over the screen drawn before it; the tests check
  // that screen later against the whole transcript. The check is an EXPECT because a constructor
  // cannot hold an ASSERT, so a door that never shows the prompt fails the test but does not stop
  // it.
  door_at_menu(const scratch_tree& tree, int node, io_mode mode = io_mode::pty)
      : door(door_options(tree, "../node" + std::to_string(node) + "/", mode)) {
    EXPECT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
  }
  // Presses Q (nothing bought: the door ends at once) and checks exit 0.
  void quit() {
    // A failed ASSERT leaves only this method, and the calling test goes on. Waiting for the exit
    // comes before a test compares the transcript, so that the door's last bytes are in it.
    ASSERT_TRUE(door.send("Q"));
    EXPECT_EQ(exited_with(0), door.wait_exit());
  }
};

TEST(Menu, TitleAndBothMenusOnEachTerminal) {
  for (const screens::terminal_kind& kind : screens::TERMINALS) {
    for (int node : {1, 2}) {
      SCOPED_TRACE(std::string(kind.name) + (node == 1 ? ", sysop" : ", caller"));
      // A new tree for each pass, as the terminal settings are written into it; they must be there
      // before the door starts.
      scratch_tree tree = make_scratch_tree();
      screens::set_terminal(tree, node, kind);
      door_at_menu run(tree, node);
      run.quit();
      EXPECT_BYTES_EQ(menu_screen(kind.kind, {.sysop = node == 1}) + echo(kind.kind, 'Q'),
                      run.door.transcript());
    }
  }
}

TEST(Menu, SameBytesThroughPipes) {
  scratch_tree tree = make_scratch_tree();
  door_at_menu run(tree, 1, io_mode::pipes);
  run.quit();
  EXPECT_BYTES_EQ(menu_screen(terminal::colour, {.sysop = true}) + echo(terminal::colour, 'Q'),
                  run.door.transcript());
}

struct offer_case {
  const char* name;
  const char* offer_10;  // TOLLDOOR.CFG lines 1 and 2
  const char* offer_25;
  // Only the hidden lines are named in a case; the fields left out keep the defaults of
  // menu_shape.
  menu_shape shape;
};

TEST(Menu, RedeemLinesHiddenBySettings) {
  const offer_case cases[] = {
      {"no $10", "0", "1", {.offer_10 = false}},
      {"no $25", "1", "0", {.offer_25 = false}},
      {"neither (2 is not 1)", "2", "0", {.offer_10 = false, .offer_25 = false}},
  };
  for (const offer_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_tree tree = make_scratch_tree();
    replace_line(tree.door_dir() + "/TOLLDOOR.CFG", 1, c.offer_10);
    replace_line(tree.door_dir() + "/TOLLDOOR.CFG", 2, c.offer_25);
    door_at_menu run(tree, 2);
    run.quit();
    EXPECT_BYTES_EQ(menu_screen(terminal::colour, c.shape) + echo(terminal::colour, 'Q'),
                    run.door.transcript());
  }
}

TEST(Menu, SysopKeysIgnoredBelowLevel90) {
  scratch_tree tree = make_scratch_tree();
  // 89 is the highest level that is still below 90, so this tests the edge itself.
  replace_line(tree.node_dir(2) + "/xtrn.dat", XTRN_LEVEL, "89");
  // Taken after the level is edited, so that the test's own change does not count as one made by
  // the door.
  auto before = snapshot_dir(tree.root());
  door_at_menu run(tree, 2);
  const std::string keys = "!@#$%^-&*()[]{}";
  // Fifteen keys sent in one go: the door must answer them in order, giving the first screen and
  // then fifteen echoes, each with a menu after it.
  ASSERT_TRUE(run.door.send(keys));
  // Each key is echoed and the menu drawn again, with nothing in between.
  std::string expected = menu_screen(terminal::colour, {});
  for (char key : keys)
    expected += echo(terminal::colour, key) + menu_screen(terminal::colour, {}, false);
  // The constructor has already read up to the first prompt, so only the rest of the expected
  // bytes is waited for. The comparison after quit() then covers the transcript from its first
  // byte.
  ASSERT_TRUE(run.door.expect(expected.substr(run.door.read_position())));
  run.quit();
  EXPECT_BYTES_EQ(expected + echo(terminal::colour, 'Q'), run.door.transcript());
  EXPECT_EQ(before, snapshot_dir(tree.root()));
}

TEST(Menu, SysopGetsTheUnfinishedFeatureNotice) {
  scratch_tree tree = make_scratch_tree();
  screens::set_terminal(tree, 1, screens::TERMINALS[2]);  // plain: readable bytes
  door_at_menu run(tree, 1);
  ASSERT_TRUE(run.door.send("$"));
  ASSERT_TRUE(run.door.expect("$\r\n\r\r\nThis Feature Is Not Finished Yet!\r\r\n[Hit a key] "));
  ASSERT_TRUE(run.door.send(" "));
  // "[Hit a key] " is 12 characters long, and each is rubbed out by a step back, a blank and
  // another step back.
  std::string erase;
  for (int i = 0; i < 12; ++i) erase += "\b \b";
  ASSERT_TRUE(run.door.expect(erase + menu_screen(terminal::plain, {.sysop = true}, false)));
  run.quit();
}

TEST(Menu, QuitFirstChangesNoFileAndRestoresTheTerminal) {
  scratch_tree tree = make_scratch_tree();
  auto before = snapshot_dir(tree.root());
  door_at_menu run(tree, 2);
  run.quit();
  EXPECT_EQ(before, snapshot_dir(tree.root()));
  termios mode{};
  ASSERT_EQ(0, tcgetattr(run.door.terminal_fd(), &mode));
  // Both bits must be set again: line input and echo.
  EXPECT_EQ(tcflag_t(ICANON | ECHO), mode.c_lflag & (ICANON | ECHO)) << "the terminal was left raw";
}

TEST(Menu, EndOfInputOrHangUpExitsQuietly) {
  for (io_mode mode : {io_mode::pipes, io_mode::pty}) {
    SCOPED_TRACE(mode == io_mode::pty ? "pty hang-up" : "pipe closed");
    scratch_tree tree = make_scratch_tree();
    door_at_menu run(tree, 2, mode);
    if (mode == io_mode::pipes) {
      run.door.close_input();
      EXPECT_EQ(exited_with(0), run.door.wait_exit());
      // Nothing follows the first menu: no echo and no farewell.
      EXPECT_BYTES_EQ(menu_screen(terminal::colour, {}), run.door.transcript());
    } else {
      run.door.hang_up();
      EXPECT_EQ(exited_with(0), run.door.wait_exit());
    }
  }
}

}  // namespace
