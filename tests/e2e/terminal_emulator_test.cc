// The door in a real terminal emulator (tmux), as a caller of today meets
// it: the keys are the emulator's own (Backspace, Home, End, Delete, the
// arrows), and the test reads the screen as the caller sees it.
//
// Skipped when tmux is not installed; CI installs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// Runs a shell command; its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// One tmux server of its own (its own socket, no configuration file), with
// one 80x25 window running the door in a tree's door directory; the server
// is ended with the test.
class emulator {
 public:
  emulator(const scratch_tree& tree, const std::string& door_arguments) {
    static int count = 0;
    socket_ = "/tmp/tolldoor-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    tmux("new-session -d -x 80 -y 25 -c '" + tree.door_dir() + "' \"'" + door_path() + "' " +
         door_arguments + "\"");
    tmux("set-option -t 0 remain-on-exit on");
  }
  ~emulator() {
    tmux("kill-server");
    unlink(socket_.c_str());
  }
  emulator(const emulator&) = delete;
  emulator& operator=(const emulator&) = delete;

  // Keys by tmux's names (BSpace, Home, DC, Up, ...) or, with literal,
  // as text.
  void keys(const std::string& names) { tmux("send-keys " + names); }
  void text(const std::string& literal) { tmux("send-keys -l '" + literal + "'"); }

  // The screen's text, each line without its trailing blanks.
  std::string screen() { return tmux("capture-pane -p"); }

  // Waits until the screen shows `wanted`; false after five seconds.
  bool shows(const std::string& wanted) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(wanted) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux(const std::string& arguments) {
    return run("LANG=C.UTF-8 tmux -u -f /dev/null -S '" + socket_ + "' " + arguments +
               " 2>/dev/null");
  }
  std::string socket_;
};

// The line of the screen that holds `text`, for failure messages and checks.
std::string line_with(const std::string& screen, const std::string& text) {
  size_t at = screen.find(text);
  if (at == std::string::npos) return "";
  size_t start = screen.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return screen.substr(start, screen.find('\n', at) - start);
}

// A code typed with mistakes and corrected with the emulator's Backspace,
// Home, Delete, End and Left (and an Up that must do nothing) is the code
// the list holds, and it is accepted.
TEST(TerminalEmulator, CodeCorrectedWithTheEditingKeysIsAccepted) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  scratch_tree tree = make_scratch_tree();
  ASSERT_EQ(0u, read_file(tree.door_dir() + "/1000zuzi.dat").find("86U5ZLB\r\n"));
  emulator term(tree, "../node1/");
  ASSERT_TRUE(term.shows("Your choice?")) << term.screen();
  term.keys("1");
  ASSERT_TRUE(term.shows("Enter your 7 character code:")) << term.screen();
  // "Q86U5ZX", Backspace: "Q86U5Z"; Up: nothing; Home, Delete: "86U5Z";
  // End, "LX", Left, "B" (over the X): "86U5ZLB".
  term.text("Q86U5ZX");
  term.keys("BSpace Up Home DC End");
  term.text("LX");
  term.keys("Left");
  term.text("B");
  ASSERT_TRUE(term.shows("code: 86U5ZLB")) << term.screen();
  term.keys("Enter");
  ASSERT_TRUE(term.shows("Code accepted.")) << term.screen();
  std::string screen = term.screen();
  EXPECT_EQ("Enter your 7 character code: 86U5ZLB", line_with(screen, "Enter your 7"));
  EXPECT_EQ(std::string::npos, read_file(tree.door_dir() + "/1000zuzi.dat").find("86U5ZLB"));
}

// tmux is a terminal of the xterm kind: its Backspace sends DEL and its
// Delete ESC [ 3 ~. Backspace in the middle of a code deletes the character
// before the cursor for a UTF-8 caller from the start, and for any caller
// once a Delete key has come; the code so corrected is accepted.
TEST(TerminalEmulator, BackspaceInTheMiddleOfACode) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct {
    const char* name;
    const char* options;
    const char* first_keys;  // tmux key names, before the Backspace
    const char* shown;       // the field after the Backspace
    const char* last_keys;   // tmux key names, before the code's last two characters
  } cases[] = {
      // "Q86UX5Z", Left Left, Backspace: the X goes; Home, Delete: the Q.
      {"--utf8: at once", "--utf8", "Left Left", "code: Q86U5Z", "Home DC End"},
      // Home, Delete: "86UX5Z"; End, Left Left, Backspace: the X goes.
      {"without it, after a Delete", "", "Home DC End Left Left", "code: 86U5Z", "End"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_tree tree = make_scratch_tree();
    emulator term(tree, std::string(c.options) + " ../node1/");
    ASSERT_TRUE(term.shows("Your choice?")) << term.screen();
    term.keys("1");
    ASSERT_TRUE(term.shows("Enter your 7 character code:")) << term.screen();
    term.text("Q86UX5Z");
    term.keys(c.first_keys);
    term.keys("BSpace");
    ASSERT_TRUE(term.shows(c.shown)) << term.screen();
    term.keys(c.last_keys);
    term.text("LB");
    ASSERT_TRUE(term.shows("code: 86U5ZLB")) << term.screen();
    term.keys("Enter");
    ASSERT_TRUE(term.shows("Code accepted.")) << term.screen();
  }
}

// With --utf8, or with --utf8=auto (tmux answers the probe as the UTF-8
// terminal it is), the emulator shows the information file's PC characters
// as they were drawn; without it, the same bytes are not those characters.
TEST(TerminalEmulator, Utf8OptionShowsThePcCharacters) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  scratch_tree tree = make_scratch_tree();
  write_file(tree.door_dir() + "/tolldoor.nfo",
             "\1c\xc9\xcd\xcd\xbb caf\x82 \xb0\xb1\xb2\xdb \xe0\xe1\xe3\r\n");
  const std::string drawn =
      "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97 caf\xc3\xa9 "
      "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88 \xce\xb1\xc3\x9f\xcf\x80";
  for (const char* option : {"--utf8", "--utf8=auto"}) {
    SCOPED_TRACE(option);
    emulator term(tree, std::string(option) + " ../node1/");
    ASSERT_TRUE(term.shows("Your choice?")) << term.screen();
    term.keys("i");
    ASSERT_TRUE(term.shows("[Hit a key]")) << term.screen();
    EXPECT_EQ(drawn, line_with(term.screen(), " caf")) << escape_bytes(term.screen());
  }
  emulator term(tree, "../node1/");
  ASSERT_TRUE(term.shows("Your choice?")) << term.screen();
  term.keys("i");
  ASSERT_TRUE(term.shows("[Hit a key]")) << term.screen();
  EXPECT_EQ(std::string::npos, term.screen().find(drawn)) << escape_bytes(term.screen());
}

// The error log's entries are longer than a line: at key & each one is
// broken at blanks and goes on indented, so every word of it stands whole
// on the screen, never cut at the right edge.
TEST(TerminalEmulator, ErrorLogEntriesBreakBetweenWords) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  scratch_tree tree = make_scratch_tree();
  const std::string entry =
      "12-22-2026 14:05:09 node 2 #0002 JOHN DOE: Code XVSXVCX sold, but MODUSER.DAT could not "
      "be written: ../node2/MODUSER.DAT: Is a directory; the level file 1000zuzi.cfg was read";
  write_file(tree.door_dir() + "/TOLLERR.LOG", entry + "\r\n");
  emulator term(tree, "../node1/");
  ASSERT_TRUE(term.shows("Your choice?")) << term.screen();
  term.text("&");
  ASSERT_TRUE(term.shows("[Hit a key]")) << term.screen();
  std::string screen = term.screen();
  // The screen's words from the entry's first line on, as they stand.
  std::vector<std::string> shown;
  std::string from = screen.substr(screen.find("12-22-2026"));
  std::string word;
  for (char c : from.substr(0, from.find("[Hit a key]"))) {
    if (c == ' ' || c == '\n') {
      if (!word.empty()) shown.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  std::vector<std::string> written;
  for (size_t at = 0; at < entry.size();) {
    size_t blank = entry.find(' ', at);
    if (blank == std::string::npos) blank = entry.size();
    written.push_back(entry.substr(at, blank - at));
    at = blank + 1;
  }
  EXPECT_EQ(written, shown) << screen;
  EXPECT_EQ(0u, line_with(screen, "MODUSER.DAT: Is").find("    "))
      << "a continued line is indented";
}

}  // namespace
