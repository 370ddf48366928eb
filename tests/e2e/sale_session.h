// A caller buying access at the real door, for the end-to-end tests of the
// sale: node 2 of a scratch copy of the sample tree (JOHN DOE, user 2,
// level 20, born 06/20/76) on a plain terminal, so screens read as text.
//
// Dates and times the door writes are checked against the clock read
// before and after the run: `clock_window` gives every text the door may
// have written in between.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/screens.h"
#include "tests/support/harness.h"

namespace sale {

using namespace support;

// The sample tree's texts as a plain terminal shows them.
inline const std::string CODE_PROMPT = "\r\r\nEnter your 7 character code: ";
inline const std::string ACCEPTED = "Code accepted. Thank you for your purchase!";
inline const std::string REJECTED =
    "\r\r\nThat code is not valid. The attempt has been logged.\r\r\n";
inline const std::string LEVEL_PROMPT = "\r\r\nYour choice? ";
inline const std::string GRANTED = "\r\r\nYour new access level is granted. Enjoy the board!\r\r\n";

inline std::string pause() {
  std::string out = "[Hit a key] ";
  for (int i = 0; i < 12; ++i) out += "\b \b";
  return out;
}

// The level list of a sample level file, as shown to an adult.
inline std::string level_list(const std::vector<std::string>& titles) {
  std::string out = "\r\r\nAccess levels for sale:\r\r\n\r\r\n";
  for (size_t k = 0; k < titles.size(); ++k)
    out += std::to_string(k + 1) + ") " + titles[k] + "\r\r\n";
  return out + LEVEL_PROMPT;
}
inline const std::vector<std::string> LEVELS_10 = {
    "Bronze - 30 days at level 50", "Bronze Files - 20 days at level 55, more downloads",
    "Bronze Adult - 30 days at level 50, adult areas (21+)"};
inline const std::vector<std::string> LEVELS_25 = {
    "Gold - 90 days at level 60", "Gold Adult - 90 days at level 60, adult areas (21+)",
    "Platinum - 60 days at level 80 with file credits"};

// The sample tree with node 2 on a plain terminal.
inline scratch_tree caller_tree() {
  scratch_tree tree = make_scratch_tree();
  screens::set_terminal(tree, 2, screens::TERMINALS[2]);
  return tree;
}

// The lines of a code list as the door rewrites it: CR CR LF after each.
inline std::string list_bytes(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& code : codes) out += code + "\r\r\n";
  return out;
}

// Every minute between two clock readings: a date or time the door wrote
// in between must be that of one of them.
struct clock_window {
  time_t before = wall_now();
  time_t after = 0;
  void close() { after = wall_now(); }

  std::vector<tm> minutes() const {
    std::vector<tm> out;
    for (time_t t = before - before % 60; t <= after; t += 60) {
      tm parts;
      localtime_r(&t, &parts);
      out.push_back(parts);
    }
    return out;
  }
  // Whether `actual` is what `expected` makes of one of the minutes.
  template <typename Make>
  bool any_minute(const std::string& actual, Make expected) const {
    for (const tm& m : minutes())
      if (expected(m) == actual) return true;
    return false;
  }
};

// The door's ways of writing a moment: "03-15-1994 14:05", "03-15", "14:05".
inline std::string date_time(const tm& m) {
  char text[80];
  snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d", m.tm_mon + 1, m.tm_mday, m.tm_year + 1900,
           m.tm_hour, m.tm_min);
  return text;
}
inline std::string month_day(const tm& m) { return date_time(m).substr(0, 5); }
inline std::string hour_minute(const tm& m) { return date_time(m).substr(11, 5); }

// A door on one node, driven by the caller's keys.
struct caller {
  door_process door;

  explicit caller(const scratch_tree& tree, int node = 2, io_mode mode = io_mode::pty)
      : door(door_options(tree, "../node" + std::to_string(node) + "/", mode)) {}

  // Waits for `text`; on failure says what came instead.
  void wait_for(std::string_view text, milliseconds timeout = DEFAULT_WAIT) {
    std::size_t from = door.read_position();
    EXPECT_TRUE(door.expect(text, timeout)) << "waited for " << escape_bytes(text) << ", got:\n"
                                            << escape_bytes(door.transcript().substr(from));
  }
  // Sends keys, waits for `text`, and returns everything from the keys'
  // echo up to and with `text`.
  std::string step(std::string_view keys, std::string_view text) {
    std::size_t from = door.read_position();
    door.send(keys);
    wait_for(text);
    return door.transcript().substr(from, door.read_position() - from);
  }
  // From the door's start to the menu after a $10 sale of `code` (a code
  // of the list) at level choice 1: the sale is ready for Q.
  void buy_10(std::string_view code) {
    wait_for("Your choice? ");
    step("1", CODE_PROMPT);
    step(std::string(code) + "\r", LEVEL_PROMPT);
    step("1\r", "[Hit a key] ");
    step(" ", "Your choice? ");
  }
};

}  // namespace sale
