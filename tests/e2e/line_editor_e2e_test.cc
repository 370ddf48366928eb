// The line editor on the real door: a code typed at the code prompt under a
// pseudo-terminal, corrected with the keys a remote caller's terminal
// sends, and the line the caller sees when Enter ends it.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/screens.h"
#include "tests/support/harness.h"

namespace {

using namespace support;
using screens::terminal;

const std::string REMOTE_LEFT = VT_LEFT;     // the Left key of an ANSI terminal
const std::string CTRL_UNDERSCORE = "\x1f";  // insert mode on and off
const std::string SAVE_ERASE_RESTORE = SAVE_CURSOR + ERASE_EOL + RESTORE_CURSOR;

TEST(LineEditor, CodeCorrectedWithEditingKeysAtTheCodePrompt) {
  scratch_tree tree = make_scratch_tree();
  door_process door(door_options(tree, "../node2/"));
  ASSERT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
  ASSERT_TRUE(door.send("1"));
  // The prompt (bright cyan, then bright white) and the seven places of the
  // field on blue, the cursor back at their start.
  const std::string prompt = screens::echo(terminal::colour, '1') + "\r\r\n" + BOLD + FG_CYAN +
                             "Enter your 7 character code:" + FG_WHITE + " ";
  ASSERT_TRUE(door.expect(prompt + BG_BLUE + std::string(7, ' ') + cursor_left(7)))
      << escape_bytes(door.transcript());
  size_t typing_start = door.read_position();

  // The code is 86U5ZLB: the caller leaves out the Z and types an X too
  // many, rubs the X out, goes back two places, switches insert mode on and
  // puts the Z in.
  ASSERT_TRUE(door.send("86U5LBX\b" + REMOTE_LEFT + REMOTE_LEFT + CTRL_UNDERSCORE + "Z\r"));
  const std::string insert_mark = SAVE_CURSOR + cursor_right(76) + BLINK + "\xb0" + RESET + BOLD +
                                  BG_BLUE + RESTORE_CURSOR;
  const std::string typing =
      "86U5LBX"
      "\b \b" +
      REMOTE_LEFT + REMOTE_LEFT + insert_mark + "LLB" + cursor_left(3) +
      "Z";  // the rest moved right, then the Z
  // Enter in insert mode writes the whole field again (which also takes
  // the mark away), puts the cursor back, sets the normal attribute and
  // ends the line.
  const std::string final_line = std::string(5, '\b') + "86U5ZLB" + SAVE_ERASE_RESTORE +
                                 cursor_left(2) + RESET + "\r\r\n";
  // The door got the corrected code: it is in the sample's $10 list.
  const std::string accepted = BOLD + FG_GREEN + "Code accepted. Thank you for your purchase!";
  ASSERT_TRUE(door.expect(accepted)) << escape_bytes(door.transcript().substr(typing_start));
  EXPECT_BYTES_EQ(typing + final_line + accepted,
                  door.transcript().substr(typing_start, door.read_position() - typing_start));

  door.hang_up();
  EXPECT_EQ(exited_with(0), door.wait_exit());
}

}  // namespace
