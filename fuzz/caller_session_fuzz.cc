// Any keys from an ordinary caller to the whole door: the sample BBS tree's
// node 2 (JOHN DOE, level 20) is loaded as at start-up and the main menu
// runs on the keys until they run out or the door ends. Input: the terminal
// (byte 0, bits 0-1: XTRN.DAT's Y, M or N), then the keys.
//
// The tree is made afresh for each input in the scratch directory, and
// checked afterwards: the door may only end with exit code 0, and only the
// files a caller's keys may change have changed: a code list has lost at
// most its sold code, or has it back at its head when the visit ended
// before a level was granted (and has its backup and lock file; the keys
// running out end the visit as the end of a caller's input does),
// MODUSER.DAT holds eleven lines, the revenue log at most the one sale of
// this visit (however the visit ended), the bad-code log whole lines, the
// error log whole lines of this caller, the sysop's telegram and node
// messages to other nodes; NODE.DAB only message-waiting flags of other
// nodes.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/finish_sale.h"
#include "door/menu.h"
#include "door/settings.h"
#include "door/startup.h"
#include "door/visit_context.h"
#include "fuzz/fuzz_support.h"
#include "runtime/error_log.h"

namespace {

namespace fs = std::filesystem;
using tree_files = std::map<std::string, std::string>;

tree_files read_tree(const std::string& root) {
  tree_files files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = fuzz::read_file(
          fs::relative(entry.path(), fuzz::scratch_dir()).string());
  return files;
}

const tree_files& sample() {
  static const tree_files files = [] {
    tree_files out;
    std::string root = std::string(TOLLDOOR_SOURCE_DIR) + "/sample_bbs";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string name = fs::relative(entry.path(), root).string();
      if (!entry.is_regular_file() || name.find('/') == std::string::npos)
        continue;  // the tree's own notes
      std::ifstream in(entry.path(), std::ios::binary);
      out[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return files;
}

std::string tree_root() { return fuzz::scratch_dir() + "/bbs"; }

// Writes the sample tree with the terminal letter in node 2's XTRN.DAT and
// returns what it wrote.
tree_files make_tree(char terminal) {
  fs::remove_all(tree_root());
  for (const char* dir :
       {"", "/door", "/node1", "/node2", "/ctrl", "/data", "/data/user", "/data/msgs"})
    fs::create_directory(tree_root() + dir);
  tree_files written;
  for (const auto& [name, bytes] : sample()) {
    std::string& content = written[name] = bytes;
    if (name == "node2/xtrn.dat") {  // line 10: the terminal
      size_t at = 0;
      for (int line = 1; line < 10; ++line) at = content.find('\n', at) + 1;
      content[at] = terminal;
    }
    fuzz::write_file("bbs/" + name, content);
  }
  return written;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

size_t line_ends(std::string_view text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// `after` is `before` without some of its lines.
bool lost_lines_only(std::string_view before, std::string_view after) {
  std::vector<std::string> old_lines = lines_of(before), new_lines = lines_of(after);
  size_t i = 0;
  for (const std::string& line : old_lines)
    if (i < new_lines.size() && new_lines[i] == line) ++i;
  return i == new_lines.size() && old_lines.size() - new_lines.size() <= 1;
}

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// `after` is `before` with one line moved to the head (a code put back; the
// caller may have typed it in another letter case).
bool line_put_back(std::string_view before, std::string_view after) {
  std::vector<std::string> old_lines = lines_of(before), new_lines = lines_of(after);
  if (new_lines.empty() || new_lines.size() != old_lines.size()) return false;
  auto moved = std::find_if(old_lines.begin(), old_lines.end(), [&](const std::string& line) {
    return upper(line) == upper(new_lines[0]);
  });
  if (moved == old_lines.end()) return false;
  old_lines.erase(moved);
  return std::equal(old_lines.begin(), old_lines.end(), new_lines.begin() + 1);
}

// The bits byte i of NODE.DAB may gain: 08h in misc's high byte of another
// node (0800h, a node message); in misc's low byte 08h where user 1 is on
// line (0008h, the sysop's telegram about a sale) and 40h on the door's own
// node 2 (0040h, the user's record changed by a sale).
uint8_t bits_may_gain(std::string_view before, size_t i) {
  size_t record = i - i % 15;
  bool own_node = record / 15 + 1 == 2;
  if (i % 15 == 8) return own_node ? 0 : 0x08;
  if (i % 15 != 7) return 0;
  uint8_t status = uint8_t(before[record]);
  unsigned user = uint8_t(before[record + 3]) | unsigned(uint8_t(before[record + 4])) << 8;
  uint8_t bits = (status == 3 || status == 4) && user == 1 ? 0x08 : 0;
  return own_node ? uint8_t(bits | 0x40) : bits;
}

bool node_file_ok(std::string_view before, std::string_view after) {
  if (before.size() != after.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    uint8_t was = uint8_t(before[i]), now = uint8_t(after[i]);
    if ((was & ~now) != 0 || (now & ~was & ~bits_may_gain(before, i)) != 0) return false;
  }
  return true;
}

bool changed_file_ok(const std::string& name, const std::string& before, const std::string& after) {
  if (name == "door/1000zuzi.dat" || name == "door/2500zuzi.dat")
    return lost_lines_only(before, after) || line_put_back(before, after);
  if (name == "ctrl/node.dab") return node_file_ok(before, after);
  return false;
}

bool new_file_ok(const tree_files& old, const std::string& name, const std::string& bytes) {
  if (name == "door/1000zuzi.!!!" || name == "door/2500zuzi.!!!")
    return lines_of(bytes) == lines_of(old.at(name.substr(0, name.size() - 3) + "dat")) ||
           lost_lines_only(old.at(name.substr(0, name.size() - 3) + "dat"), bytes);
  if (name == "door/1000zuzi.lck" || name == "door/2500zuzi.lck") return bytes.empty();
  if (name == "node2/MODUSER.DAT") return line_ends(bytes) == 10;
  if (name == "door/tolldoor.log")  // one sale, one line
    return line_ends(bytes) == 1 && bytes.find(" #0002 JOHN DOE ") == 16;
  if (name == "door/badcodes.log") {
    for (const std::string& line : lines_of(bytes))
      if (line.size() != 78 || !(starts_with(line, "* INVALID $10 CODE * ") ||
                                 starts_with(line, "* INVALID $25 CODE * ")))
        return false;
    return true;
  }
  if (name == "door/TOLLERR.LOG") {
    for (const std::string& line : lines_of(bytes))
      if (line.find(" node 2 #0002 JOHN DOE: ") != 19) return false;
    return bytes.ends_with("\r\n");
  }
  if (name == "data/msgs/0001.msg") return starts_with(bytes, "\1h");
  if (starts_with(name, "data/msgs/n") && name != "data/msgs/n002.msg")
    return starts_with(bytes, "\a\1_\1w\1hNode  2: ");
  return false;
}

void check_tree(const tree_files& old) {
  tree_files now = read_tree(tree_root());
  for (const auto& [name, bytes] : old) {
    auto it = now.find(name);
    if (it == now.end()) __builtin_trap();  // a file of the tree is gone
    if (it->second != bytes && !changed_file_ok(name, bytes, it->second)) __builtin_trap();
  }
  for (const auto& [name, bytes] : now)
    if (!old.count(name) && !new_file_ok(old, name, bytes)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const tree_files written = make_tree("YMNY"[data[0] & 3]);
  std::string door_dir = tree_root() + "/door";
  std::string previous = fs::current_path();
  fs::current_path(door_dir);
  visit_context context{};
  fuzz::start(context, 0, data + 1, size - 1);
  context.session.node_path = "../node2/";
  // As at start-up: the error log, and the visit closed on every way out.
  context.error_log.path = "TOLLERR.LOG";
  try {
    load_settings(context, context.settings);
    load_screen_texts(context, context.texts);
    load_session(context);
    main_menu(context);
  } catch (const fuzz::keys_exhausted&) {
    // The keys ran out where a real caller's end of input would have ended
    // the visit: its closing runs as it would then.
    runtime_finish(context, 0, [&context] { close_visit(context, false); });
  } catch (const visit_end& exited) {
    // As at the top of the door: the closing after the unwinding.
    if (runtime_finish(context, exited.exit_code, [&context] { close_visit(context, false); }) != 0)
      __builtin_trap();
  }
  if (context.session.node_file >= 0) plat_close(context.session.node_file);
  fs::current_path(previous);
  check_tree(written);
  return 0;
}
