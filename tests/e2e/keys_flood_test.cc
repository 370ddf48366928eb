// Keys no caller should type, at the real door: every byte value in several
// orders, a lone ESC, long and endless escape sequences, and 10,000 keys at
// once, sent to the menu and to the code prompt (key 1) of an ordinary
// caller (node 2 of the sample tree, colour ANSI), on a pseudo-terminal and
// through pipes.
//
// Whatever the keys, the door must
//   - not die of them: it exits with code 0 (a Q among the keys) or runs on;
//   - change no file but those the keys may change: a code list rewritten
//     with the same codes (and its backup and lock file), bad-code log
//     lines, node messages to other nodes and their message-waiting flags;
//   - still answer: once the keys are eaten, Ctrl-U (the node list, at any
//     wait for a key) is answered within a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;
using std::chrono::milliseconds;

constexpr int CALLER_NODE = 2;
constexpr int NODE_RECORD = 15;
constexpr size_t MISC_HIGH_BYTE = 8;  // of a record: bit 08h is 0800h, message waiting

// ---- Key streams -----------------------------------------------------------

std::string all_bytes_ascending() {
  std::string keys(256, '\0');
  std::iota(keys.begin(), keys.end(), '\0');
  return keys;
}

std::string all_bytes_descending() {
  std::string keys = all_bytes_ascending();
  std::reverse(keys.begin(), keys.end());
  return keys;
}

std::string all_bytes_shuffled(unsigned seed) {
  std::string keys = all_bytes_ascending();
  std::mt19937 random(seed);
  std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

// `count` bytes of any value, drawn from a fixed seed; without Q and q when
// the door must stay.
std::string random_keys(size_t count, unsigned seed, bool with_quit) {
  std::mt19937 random(seed);
  std::string keys;
  while (keys.size() < count) {
    char key = char(random() & 0xFF);
    if (!with_quit && (key == 'Q' || key == 'q')) continue;
    keys.push_back(key);
  }
  return keys;
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct flood_case {
  const char* name;
  std::string keys;
  bool may_quit;  // the keys hold a Q: the door may have ended (with code 0)
};

std::vector<flood_case> flood_cases() {
  return {
      {"every byte, ascending", all_bytes_ascending(), true},
      {"every byte, descending", all_bytes_descending(), true},
      {"every byte, shuffled 1", all_bytes_shuffled(1), true},
      {"every byte, shuffled 2", all_bytes_shuffled(2), true},
      {"every byte, shuffled 3", all_bytes_shuffled(3), true},
      {"a lone ESC", "\x1b", false},
      {"ESC then a plain key", "\x1bx", false},
      {"a long parameter list", ESC + "[" + repeated("1;", 2000) + "m", false},
      {"an escape sequence that never ends", ESC + "[" + repeated("9", 5000), false},
      {"escape sequences cut short", repeated(ESC + "[", 1000), false},
      {"ESC after ESC", repeated("\x1b", 3000), false},
      {"8-bit CSI and unknown finals",
       repeated("\x9b"
                "1;2" +
                    ESC + "[3;4~" + ESC + "[?25h\x1bO",
                300),
       false},
      {"10,000 keys at once", random_keys(10000, 42, true), true},
      {"10,000 keys at once, no Q", random_keys(10000, 7, false), false},
  };
}

// ---- What the keys may change ----------------------------------------------

using tree_snapshot = std::map<std::string, std::string>;

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// A code list after any number of attempts: the same codes, whatever the
// line ends; its backup, if any, is the list as it was before.
void expect_same_codes(const tree_snapshot& before, const tree_snapshot& after,
                       const std::string& list) {
  ASSERT_TRUE(after.count(list)) << list << " is gone";
  EXPECT_EQ(split_lines(before.at(list)), split_lines(after.at(list))) << list;
}

// Bad-code log lines: the tag, the date and time, the caller, the seven
// characters typed, a blank, CR CR LF.
void expect_bad_code_lines(const std::string& log) {
  for (const std::string& line : split_lines(log)) {
    SCOPED_TRACE(escape_bytes(line));
    EXPECT_TRUE(starts_with(line, "* INVALID $10 CODE * ") ||
                starts_with(line, "* INVALID $25 CODE * "));
    EXPECT_NE(std::string::npos, line.find(" #0002 JOHN DOE "));
    EXPECT_EQ(21u + 17 + 6 + 25 + 1 + 7 + 1, line.size());
  }
  EXPECT_TRUE(log.size() >= 3 && log.compare(log.size() - 3, 3, "\r\r\n") == 0)
      << escape_bytes(log);
}

// NODE.DAB: the same records, but for the message-waiting flag of a node
// the caller sent a message to (never his own).
void expect_node_file(const std::string& before, const std::string& after) {
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    size_t node = i / NODE_RECORD + 1, field = i % NODE_RECORD;
    EXPECT_TRUE(node != CALLER_NODE && field == MISC_HIGH_BYTE &&
                after[i] == char(before[i] | 0x08))
        << "NODE.DAB byte " << i << " (node " << node << ") changed";
  }
}

void expect_only_allowed_changes(const tree_snapshot& before, const tree_snapshot& after) {
  for (const auto& [path, bytes] : before) {
    if (path == "door/1000zuzi.dat" || path == "door/2500zuzi.dat") {
      expect_same_codes(before, after, path);
    } else if (path == "ctrl/node.dab") {
      ASSERT_TRUE(after.count(path));
      expect_node_file(bytes, after.at(path));
    } else {
      EXPECT_TRUE(after.count(path) && after.at(path) == bytes) << path << " changed or is gone";
    }
  }
  for (const auto& [path, bytes] : after) {
    if (before.count(path)) continue;
    SCOPED_TRACE(path);
    if (path == "door/1000zuzi.!!!" || path == "door/2500zuzi.!!!") {
      std::string list = path.substr(0, path.size() - 3) + "dat";
      EXPECT_EQ(split_lines(before.at(list)), split_lines(bytes));
    } else if (path == "door/1000zuzi.lck" || path == "door/2500zuzi.lck") {
      EXPECT_EQ("", bytes);
    } else if (path == "door/badcodes.log") {
      expect_bad_code_lines(bytes);
    } else if (starts_with(path, "data/msgs/n") && path != "data/msgs/n002.msg") {
      EXPECT_TRUE(starts_with(bytes, "\a\1_\1w\1hNode  2: \1gJOHN DOE")) << escape_bytes(bytes);
    } else {
      ADD_FAILURE() << "new file " << path;
    }
  }
}

// ---- The run ---------------------------------------------------------------

enum class place { menu, code_prompt };

void flood(io_mode mode, place where, const flood_case& c) {
  SCOPED_TRACE(c.name);
  scratch_tree tree = make_scratch_tree();
  const tree_snapshot before = snapshot_dir(tree.root());
  door_process door(door_options(tree, "../node2/", mode));
  ASSERT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
  if (where == place::code_prompt) {
    ASSERT_TRUE(door.send("1"));
    ASSERT_TRUE(door.expect("Enter your 7 character code:")) << escape_bytes(door.read_available());
  }
  // A door that has ended (or stopped reading) makes the send fail.
  bool sent = door.send(c.keys, milliseconds(30000));
  door.read_quiet(milliseconds(700), milliseconds(60000));
  std::optional<exit_status> ended = door.wait_exit(milliseconds(500));
  if (!ended) {
    EXPECT_TRUE(sent) << "the door stopped reading keys";
    ASSERT_TRUE(door.send("\x15"));
    EXPECT_TRUE(door.expect("Node  2: ", milliseconds(5000)))
        << "no answer to Ctrl-U after the keys; last output: "
        << escape_bytes(door.read_available());
    door.hang_up();
    ended = door.wait_exit();
  } else {
    EXPECT_TRUE(c.may_quit) << "the door ended without a Q among the keys";
  }
  EXPECT_EQ(exited_with(0), ended);
  expect_only_allowed_changes(before, snapshot_dir(tree.root()));
}

void PrintTo(const flood_case& c, std::ostream* os) { *os << c.name; }

class KeysFlood : public ::testing::TestWithParam<flood_case> {};

TEST_P(KeysFlood, AtTheMenuOnAPty) { flood(io_mode::pty, place::menu, GetParam()); }
TEST_P(KeysFlood, AtTheMenuThroughPipes) { flood(io_mode::pipes, place::menu, GetParam()); }
TEST_P(KeysFlood, AtTheCodePromptOnAPty) { flood(io_mode::pty, place::code_prompt, GetParam()); }
TEST_P(KeysFlood, AtTheCodePromptThroughPipes) {
  flood(io_mode::pipes, place::code_prompt, GetParam());
}

std::string case_name(const ::testing::TestParamInfo<flood_case>& info) {
  std::string name;
  for (char c : std::string(info.param.name))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysFlood, ::testing::ValuesIn(flood_cases()), case_name);

}  // namespace
