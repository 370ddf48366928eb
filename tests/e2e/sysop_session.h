// The sysop at the door, for the end-to-end tests of the sysop's commands:
// the real door on a scratch copy of the sample tree, node 1 (the sysop,
// level 90) on a plain terminal, so the expected screens read as text.
//
//   sysop::session s(tree);
//   sysop::screen out = s.command("*", " ");   // key *, then a key for the pause
//   EXPECT_BYTES_EQ("...", out.shown);         // what the command wrote
//   EXPECT_BYTES_EQ(sysop::menu(), out.menu);  // and the menu drawn again
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tests/e2e/screens.h"
#include "tests/support/harness.h"

namespace sysop {

using namespace support;

// The pause prompt on a plain terminal, answered and erased.
inline std::string pause() {
  std::string out = "[Hit a key] ";
  for (int i = 0; i < 12; ++i) out += "\b \b";
  return out;
}

// A scratch tree whose node 1 (the sysop) and node 2 (a caller) have plain
// terminals.
inline scratch_tree plain_tree() {
  scratch_tree tree = make_scratch_tree();
  for (int node : {1, 2}) screens::set_terminal(tree, node, screens::TERMINALS[2]);
  return tree;
}

// The menu screen as drawn after a command (not the first one).
inline std::string menu(const screens::menu_shape& shape = {.sysop = true}) {
  return screens::menu_screen(screens::terminal::plain, shape, false);
}

struct screen {
  std::string shown;  // from the key's echo to the clearing of the screen
  std::string menu;   // the menu drawn afterwards, up to its prompt
};

class session {
 public:
  explicit session(const scratch_tree& tree, io_mode mode = io_mode::pty, int node = 1)
      : door(door_options(tree, "../node" + std::to_string(node) + "/", mode)) {
    started = door.expect("Your choice? ");
    EXPECT_TRUE(started) << "no menu:\n" << escape_bytes(door.transcript());
  }

  // Presses the menu key, types `keys`, and waits for the menu to come
  // back.
  screen command(std::string_view key, std::string_view keys = {}) {
    std::size_t from = door.read_position();
    door.send(key);
    if (!keys.empty()) door.send(keys);
    screen out;
    bool back = door.expect("Your choice? ");
    EXPECT_TRUE(back) << "the menu did not come back after " << escape_bytes(std::string(key))
                      << ":\n"
                      << escape_bytes(door.transcript().substr(from));
    std::string all = door.transcript().substr(from, door.read_position() - from);
    std::size_t clear = all.rfind('\f');
    out.shown = all.substr(0, clear);
    if (clear != std::string::npos) out.menu = all.substr(clear);
    return out;
  }

  // Q before anything was bought: the door ends with exit code 0.
  void quit() {
    door.send("Q");
    EXPECT_EQ(exited_with(0), door.wait_exit());
  }

  door_process door;
  bool started = false;
};

}  // namespace sysop
