// Imports and additions, by the sysop's doors on some nodes or by the
// sysop's command-line tool, while callers on other nodes redeem codes from
// the same list, all at once: afterwards every imported, added and unsold
// code is in the list, once, on a line of its own, and no sold code is.
// The list is long, so that each redemption's rewrite takes long enough
// for an append without the list's lock to fall into it and be lost.
// The same again while another process deletes the list's lock file over
// and over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/lock_file_deleter.h"
#include "tests/e2e/sysop_session.h"

namespace {

using namespace support;
using namespace std::chrono_literals;

constexpr int ORIGINAL_CODES = 50000;
constexpr int ID_FILES = 10;
constexpr int CODES_PER_ID_FILE = 10;
constexpr int ADDED_CODES = 20;
constexpr int REDEEMER_NODES[] = {2, 4, 5};
// One code per visit: each redemption is a visit of its own.
constexpr int RUNS_PER_REDEEMER = 15;
constexpr int CODES_PER_RUN = 1;

std::string code(const char* prefix, int n) {
  char text[16];
  snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}

// The drop file of a node: plain terminal, a sysop or a caller.
void make_node(const scratch_tree& tree, int node, int level, const char* name) {
  xtrn_fields fields;
  fields.name = name;
  fields.node_number = node;
  fields.level = level;
  fields.user_number = level >= 90 ? 1 : 2;
  fields.terminal = "N";
  std::string dir = tree.node_dir(node);
  std::filesystem::create_directories(dir);
  write_file(dir + "/xtrn.dat", make_xtrn(fields));
}

// Waits until `text` has come after offset `from`; returns the offset just
// past it, or npos after the time-out.
size_t await(door_process& door, std::string_view text, size_t from,
             milliseconds timeout = milliseconds{20000}) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t at = door.transcript().find(text, from);
    if (at != std::string::npos) return at + text.size();
    if (std::chrono::steady_clock::now() >= deadline || !door.running()) return std::string::npos;
    door.read_available(milliseconds{20});
  }
}

// What one thread saw; checked on the test's own thread.
struct node_report {
  std::vector<std::string> sold;  // codes the door accepted
  std::string failure;            // empty when every step went as expected
};

// Runs one door on `node` and feeds it `steps`: each sends keys and waits
// for a text, or fails the report.
struct step {
  std::string keys;
  std::string until;
};
bool run_steps(door_process& door, const std::vector<step>& steps, size_t& at,
               node_report& report) {
  for (const step& s : steps) {
    door.send(s.keys);
    size_t next = await(door, s.until, at);
    if (next == std::string::npos) {
      report.failure = "no \"" + s.until + "\" after " + escape_bytes(s.keys) + ":\n" +
                       escape_bytes(door.transcript().substr(at));
      return false;
    }
    at = next;
  }
  return true;
}

void redeemer(const scratch_tree& tree, int node, std::vector<std::string> codes,
              node_report& report) {
  for (int run = 0; run < RUNS_PER_REDEEMER && report.failure.empty(); ++run) {
    door_process door(door_options(tree, "../node" + std::to_string(node) + "/"));
    size_t at = await(door, "Your choice? ", 0);
    if (at == std::string::npos) {
      report.failure = "no menu";
      return;
    }
    for (int i = 0; i < CODES_PER_RUN && report.failure.empty(); ++i) {
      std::string c = codes.back();
      codes.pop_back();
      // The accepted text, the level list, level 1 granted, the pause, the menu.
      if (run_steps(door,
                    {{"1", "code:"},
                     {c + "\r", "Thank you for your purchase!"},
                     {"", "Your choice? "},
                     {"1\r", "Enjoy the board!"},
                     {" ", "Your choice? "}},
                    at, report))
        report.sold.push_back(c);
    }
    door.send("Q");
    if (door.wait_exit(milliseconds{20000}) != exited_with(0))
      report.failure = "no exit 0 after Q:\n" + escape_bytes(door.transcript().substr(at));
  }
}

void sysop_node(const scratch_tree& tree, int node, const std::vector<step>& steps,
                node_report& report) {
  door_process door(door_options(tree, "../node" + std::to_string(node) + "/"));
  size_t at = await(door, "Your choice? ", 0);
  if (at == std::string::npos) {
    report.failure = "no menu";
    return;
  }
  if (!run_steps(door, steps, at, report)) return;
  door.send("Q");
  if (door.wait_exit(milliseconds{20000}) != exited_with(0)) report.failure = "no exit 0 after Q";
}

// The shared set-up of both tests: a long $10 list, the ID files to import
// (every other one without a final line end), the codes to add, and the
// codes each redeeming node will sell. `expected` holds every code that
// must be in the list afterwards, unless it was sold.
struct contest {
  scratch_tree tree = sysop::plain_tree();
  std::map<std::string, int> expected;  // code -> times it must be in the list
  std::vector<std::string> id_files;
  std::vector<std::string> added;
  std::vector<std::vector<std::string>> to_redeem;

  contest() {
    for (int node : REDEEMER_NODES) make_node(tree, node, 20, "JOHN DOE");
    std::string list;
    for (int i = 0; i < ORIGINAL_CODES; ++i) {
      list += code("ORG", i) + "\r\n";
      expected[code("ORG", i)] = 1;
    }
    write_file(tree.door_dir() + "/1000zuzi.dat", list);
    for (int f = 0; f < ID_FILES; ++f) {
      std::string name = "SID" + std::to_string(10000 + f) + ".TAB";
      std::string text;
      for (int i = 0; i < CODES_PER_ID_FILE; ++i) {
        std::string c = code("IMP", f * CODES_PER_ID_FILE + i);
        expected[c] = 1;
        text += c + (i + 1 < CODES_PER_ID_FILE || f % 2 == 0 ? "\r\n" : "");
      }
      write_file(tree.door_dir() + "/" + name, text);
      id_files.push_back(name);
    }
    for (int i = 0; i < ADDED_CODES; ++i) {
      expected[code("ADD", i)] = 1;
      added.push_back(code("ADD", i));
    }
    to_redeem.resize(std::size(REDEEMER_NODES));
    for (size_t r = 0; r < to_redeem.size(); ++r)
      for (int i = 0; i < RUNS_PER_REDEEMER * CODES_PER_RUN; ++i)
        to_redeem[r].push_back(code("ORG", int(r) * 50 + i));
  }

  // Every report clean, no code sold twice, and the list holding exactly
  // the codes expected and not sold, each once.
  void check(std::vector<node_report>& reports) {
    for (size_t r = 0; r < reports.size(); ++r) {
      SCOPED_TRACE("node report " + std::to_string(r));
      EXPECT_EQ("", reports[r].failure);
      for (const std::string& c : reports[r].sold) {
        EXPECT_EQ(1, expected[c]) << c << " sold twice or never in the list";
        expected[c] = 0;
      }
    }
    std::map<std::string, int> found;
    for (const std::string& line : split_lines(read_file(tree.door_dir() + "/1000zuzi.dat")))
      found[line]++;
    std::string missing, unexpected;
    for (const auto& [c, times] : expected)
      if (times > 0 && found[c] != times) missing += " " + c;
    for (const auto& [c, times] : found)
      if (times > 0 && expected[c] != times) unexpected += " " + c;
    EXPECT_EQ("", missing) << "codes lost from the list";
    EXPECT_EQ("", unexpected) << "codes in the list that should not be (sold, or twice)";
  }
};

// Runs the sysop's doors and the callers' doors (with the lock file
// deleted all the while, if asked) and checks the list they leave.
void every_code_is_kept(bool delete_lock_file) {
  contest c;
  make_node(c.tree, 3, 90, "THE SYSOP");
  // Node 1 imports the ID files, node 3 adds codes by hand.
  std::vector<step> imports;
  for (const std::string& name : c.id_files) {
    imports.push_back({"@\x18" + name + "\r", "Finished Importing New $10 IDs"});
    imports.push_back({" ", "Your choice? "});
  }
  std::vector<step> additions;
  for (const std::string& added : c.added) {
    additions.push_back({"{" + added + "\r", "New Code Added."});
    additions.push_back({" ", "Your choice? "});
  }

  std::vector<node_report> reports(2 + c.to_redeem.size());
  std::optional<lock_file_deleter> deleter;
  if (delete_lock_file) deleter.emplace(c.tree.door_dir() + "/1000zuzi.lck", 300us);
  std::vector<std::thread> threads;
  threads.emplace_back(sysop_node, std::cref(c.tree), 1, imports, std::ref(reports[0]));
  threads.emplace_back(sysop_node, std::cref(c.tree), 3, additions, std::ref(reports[1]));
  for (size_t r = 0; r < c.to_redeem.size(); ++r)
    threads.emplace_back(redeemer, std::cref(c.tree), REDEEMER_NODES[r], c.to_redeem[r],
                         std::ref(reports[2 + r]));
  for (std::thread& t : threads) t.join();
  deleter.reset();
  c.check(reports);
}

TEST(SysopConcurrency, ImportsAndAdditionsWhileOtherNodesRedeem) { every_code_is_kept(false); }

// The door must not depend on the lock file being left alone.
TEST(SysopConcurrency, LockFileDeletedAgainAndAgainWhileNodesWork) { every_code_is_kept(true); }

// Runs tolldoor-codes in the door's directory once per item of `items`,
// each run expected to end with 0 and print `out(item)`.
void tool_runs(const scratch_tree& tree, std::vector<std::string> args_before,
               const std::vector<std::string>& items, std::string (*out)(const std::string&),
               node_report& report) {
  for (const std::string& item : items) {
    process_options options;
    options.argv = {codes_path()};
    options.argv.insert(options.argv.end(), args_before.begin(), args_before.end());
    options.argv.push_back(item);
    options.cwd = tree.door_dir();
    run_result run = run_program(options, {}, milliseconds{60000});
    if (run.status != exited_with(0) || run.out != out(item)) {
      report.failure = "tolldoor-codes for " + item + ": " + describe(run.status) + ", out " +
                       escape_bytes(run.out) + ", err " + escape_bytes(run.err);
      return;
    }
  }
}

TEST(SysopConcurrency, TheToolImportsAndAddsWhileDoorsRedeem) {
  // The same contest with the sysop's command-line tool in the place of
  // the sysop's doors.
  contest c;
  std::vector<node_report> reports(2 + c.to_redeem.size());
  std::vector<std::thread> threads;
  threads.emplace_back(
      tool_runs, std::cref(c.tree), std::vector<std::string>{"import", "--price", "10"}, c.id_files,
      +[](const std::string& file) {
        return "imported " + file + ": " + std::to_string(CODES_PER_ID_FILE) +
               " codes, 0 lines not 7-character codes, 0 codes already in a "
               "list\n";
      },
      std::ref(reports[0]));
  threads.emplace_back(
      tool_runs, std::cref(c.tree), std::vector<std::string>{"add", "--price", "10"}, c.added,
      +[](const std::string& code) { return "added " + code + "\n"; }, std::ref(reports[1]));
  for (size_t r = 0; r < c.to_redeem.size(); ++r)
    threads.emplace_back(redeemer, std::cref(c.tree), REDEEMER_NODES[r], c.to_redeem[r],
                         std::ref(reports[2 + r]));
  for (std::thread& t : threads) t.join();
  c.check(reports);
  for (const std::string& file : c.id_files)
    EXPECT_FALSE(file_exists(c.tree.door_dir() + "/" + file)) << file << " not deleted";
}

}  // namespace
