// Many nodes redeeming from one code list at once, for the concurrency and
// fault tests of the sale: a scratch tree with a host of N nodes, a caller
// on each (plain terminal, level 20, no expiry), and a driver that runs one
// redemption attempt at a time through a door's pipes and tells what came
// of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/sale_session.h"

namespace sale {

// The sample tree with `nodes` nodes, each with a caller of its own (user n,
// "CALLER n"), and a $10 list of `codes` codes, K0000001 upwards.
inline scratch_tree many_node_tree(int nodes, int codes, std::vector<std::string>& list) {
  scratch_tree tree = make_scratch_tree();
  std::vector<node_fields> records;
  for (int n = 1; n <= nodes; ++n) {
    xtrn_fields caller;
    caller.name = "CALLER " + std::to_string(n);
    caller.node_count = nodes;
    caller.node_number = n;
    caller.user_number = n;
    caller.level = 20;
    caller.terminal = "N";
    caller.birth_date = "06/20/76";
    caller.expiry_hex = "0";
    std::filesystem::create_directories(tree.node_dir(n));
    write_file(tree.node_dir(n) + "/xtrn.dat", make_xtrn(caller));
    records.push_back({.status = 3, .action = 8, .user = uint16_t(n)});
  }
  write_file(tree.ctrl_dir() + "/node.dab", node_file_bytes(records));
  std::string bytes;
  list.clear();
  for (int i = 1; i <= codes; ++i) {
    char code[16];
    snprintf(code, sizeof code, "K%06d", i);
    list.push_back(code);
    bytes += std::string(code) + "\r\n";
  }
  write_file(tree.door_dir() + "/1000zuzi.dat", bytes);
  return tree;
}

// What came of sending one code.
enum class outcome { accepted, rejected, none };

// One door on one node, through pipes, for redemption attempts.
struct redeeming_door {
  door_process door;
  std::size_t attempt_start = 0;  // transcript offset where the last code was sent

  redeeming_door(const scratch_tree& tree, int node)
      : door(door_options(tree, "../node" + std::to_string(node) + "/", io_mode::pipes)) {}
  explicit redeeming_door(const process_options& options) : door(options) {}

  // Waits for any of `texts` after `from`; the index of the first found, or
  // -1 at the time-out or when the door has ended.
  int wait_any(std::size_t from, const std::vector<std::string>& texts,
               milliseconds timeout = DEFAULT_WAIT) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::size_t best = std::string::npos;
      int which = -1;
      for (size_t i = 0; i < texts.size(); ++i) {
        std::size_t at = door.transcript().find(texts[i], from);
        if (at < best) best = at, which = int(i);
      }
      if (which >= 0) return which;
      if (std::chrono::steady_clock::now() >= deadline || !door.running()) return -1;
      door.read_available(milliseconds{5});
    }
  }

  bool at_menu() { return wait_any(0, {"Your choice? "}) == 0; }

  // Key 1 and the code; returns once the code's Enter is sent.
  bool send_code(const std::string& code) {
    std::size_t from = door.transcript().size();
    if (!door.send("1")) return false;
    if (wait_any(from, {"Enter your 7 character code: "}) != 0) return false;
    attempt_start = door.transcript().size();
    return door.send(code + "\r");
  }

  // What the transcript shows of the attempt begun at attempt_start: the
  // accepted text, the rejected one, or neither (yet).
  outcome seen() const {
    std::string_view after = std::string_view(door.transcript()).substr(attempt_start);
    if (after.find(ACCEPTED) != std::string_view::npos) return outcome::accepted;
    if (after.find("That code is not valid.") != std::string_view::npos) return outcome::rejected;
    return outcome::none;
  }

  // Finishes the attempt and returns to the menu: after a sale the level
  // list wants a choice (level 1) and a key for the pause; a rejected code
  // wants the key only. After a sale the visit takes no other code: quit()
  // and start a new door for the next one.
  outcome finish_attempt(milliseconds timeout = DEFAULT_WAIT) {
    int which = wait_any(attempt_start, {"Your choice? ", "[Hit a key] "}, timeout);
    if (which < 0) return outcome::none;
    outcome result = seen();
    std::size_t from = door.transcript().size();
    if (which == 0) {
      door.send("1\r");
      if (wait_any(from, {"[Hit a key] "}, timeout) != 0) return outcome::none;
      from = door.transcript().size();
    }
    door.send(" ");
    if (wait_any(from, {"Your choice? "}, timeout) != 0) return outcome::none;
    return result;
  }

  // Q at the menu; true when the door then ended with exit code 0.
  bool quit() {
    door.send("Q");
    return door.wait_exit(std::chrono::seconds(10)) == exited_with(0);
  }
};

// The codes of a list as the door left it, each line as read.
inline std::vector<std::string> codes_left(const scratch_tree& tree) {
  return split_lines(read_file(tree.door_dir() + "/1000zuzi.dat"));
}

}  // namespace sale
