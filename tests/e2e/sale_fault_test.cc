// Doors killed (SIGKILL) at random instants while they redeem: once the
// next program has started, every code is in its list or in one line of
// the revenue log, whatever instant each door died. The same while the sysop's
// imports are killed too: each ID file is then in the list whole, or not
// at all and still there for the next try.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <random>
#include <thread>

#include "store/revenue_log.h"
#include "tests/e2e/sale_nodes.h"

namespace {

using namespace support;

constexpr int NODES = 8;      // doors at work at once
constexpr int ROUNDS = 4;     // each node's door is killed once a round
constexpr int CODES = 20000;  // long enough that a rewrite takes a few milliseconds

struct door_result {
  std::vector<std::string> accepted;  // sales the door showed, its last words included
  std::string in_flight;  // the code sent last, when the door died before showing what came of it
  std::string failure;
};

// Runs doors on the node through attempts until, on attempt `fatal`, the
// door is killed `delay_us` after the code's Enter was sent. A sale ends
// its visit (one code per visit): the door is left with Q and the next one
// started.
door_result run_and_kill(const scratch_tree& tree, int node, int fatal, int delay_us,
                         std::mt19937& random, const std::vector<std::string>& codes) {
  door_result r;
  for (int k = 1;;) {
    sale::redeeming_door d(tree, node);
    if (!d.at_menu()) {
      r.failure = "no menu: " + escape_bytes(d.door.transcript());
      return r;
    }
    for (bool sold = false; !sold; ++k) {
      std::string code = codes[random() % codes.size()];
      if (!d.send_code(code)) {
        r.failure = "no code prompt: " + escape_bytes(d.door.transcript());
        return r;
      }
      if (k == fatal) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        d.door.signal(SIGKILL);
        d.door.wait_exit();  // and read what it wrote before it died
        if (d.seen() == sale::outcome::accepted)
          r.accepted.push_back(code);
        else if (d.seen() == sale::outcome::none)
          r.in_flight = code;
        return r;
      }
      sold = d.finish_attempt() == sale::outcome::accepted;
      if (sold) r.accepted.push_back(code);
    }
    if (!d.quit()) {
      r.failure = "no exit 0 after Q: " + escape_bytes(d.door.transcript());
      return r;
    }
  }
}

// The next program to start in the door's directory (the sysop's count),
// which finishes whatever the killed doors and imports left.
void run_next_program(const scratch_tree& tree) {
  process_options options;
  options.argv = {codes_path(), "count"};
  options.cwd = tree.door_dir();
  run_result r = run_program(options, {}, std::chrono::seconds(30));
  EXPECT_EQ(exited_with(0), r.status) << r.err;
}

// Checks what the killed doors left once the next program has started:
// every original code is in exactly one place, its list or one line of the
// revenue log (a code whose visit was killed before a level was granted is
// back in the list, and may have been sold again since); nothing is left
// half done. The list may hold `others` too (imported codes, checked by
// the caller).
void check_sales(const scratch_tree& tree, const std::vector<std::string>& original,
                 const std::vector<door_result>& results,
                 const std::set<std::string>& others = {}) {
  for (const door_result& r : results) EXPECT_EQ("", r.failure);
  run_next_program(tree);
  for (const std::string& name : list_dir(tree.door_dir()))
    EXPECT_NE(0u, name.rfind("TOLLPEND.", 0)) << name << " left after the next program";

  std::map<std::string, int> logged;
  for (const std::string& line : split_lines(read_file(tree.door_dir() + "/tolldoor.log"))) {
    revenue_entry entry;
    EXPECT_TRUE(parse_revenue_line(line, entry)) << line;
    ++logged[entry.code];
  }
  std::vector<std::string> left = sale::codes_left(tree);
  std::map<std::string, int> listed;
  for (const std::string& code : left) ++listed[code];
  std::set<std::string> original_set(original.begin(), original.end());
  for (const std::string& code : original)
    EXPECT_EQ(1, listed[code] + logged[code])
        << code << ": listed " << listed[code] << " times, logged " << logged[code];
  for (const std::string& code : left)
    EXPECT_TRUE(original_set.count(code) || others.count(code)) << code << " came from nowhere";
  int accepted = 0;
  for (const door_result& r : results) accepted += int(r.accepted.size());
  EXPECT_GT(logged.size(), 0u) << "no door sold anything";
  testing::Test::RecordProperty("codes_logged", int(logged.size()));
  testing::Test::RecordProperty("codes_accepted", accepted);
}

// Rounds in which every node's door redeems and is killed once; `alongside`
// runs on a thread of its own during each round.
std::vector<door_result> redeem_and_kill(const scratch_tree& tree,
                                         const std::vector<std::string>& wanted,
                                         const std::function<void(int round)>& alongside = {}) {
  std::vector<door_result> results;
  std::mt19937 seeds(20261222);
  for (int round = 0; round < ROUNDS; ++round) {
    std::vector<door_result> round_results(NODES);
    std::vector<std::thread> threads;
    for (int n = 1; n <= NODES; ++n) {
      unsigned seed = unsigned(seeds());
      threads.emplace_back([&, n, seed] {
        std::mt19937 random(seed);
        int fatal = int(random() % 3) + 1;
        int delay_us = int(random() % 15000);
        round_results[size_t(n - 1)] = run_and_kill(tree, n, fatal, delay_us, random, wanted);
      });
    }
    if (alongside) threads.emplace_back(alongside, round);
    for (std::thread& t : threads) t.join();
    results.insert(results.end(), round_results.begin(), round_results.end());
  }
  return results;
}

TEST(SaleFault, KilledDoorsLeaveEveryCodeListedOrLoggedOnce) {
  std::vector<std::string> original;
  scratch_tree tree = sale::many_node_tree(NODES, CODES, original);
  // The doors try codes from the first part of the list, so that they
  // often want the same ones.
  std::vector<std::string> wanted(original.begin(), original.begin() + 300);
  check_sales(tree, original, redeem_and_kill(tree, wanted));
}

// ---- Imports killed too ---------------------------------------------------

constexpr int SYSOP_NODE = NODES + 1;
constexpr int IMPORTS_PER_ROUND = 3;  // the sysop's door is killed during one of them
constexpr int CODES_PER_ID_FILE = 200;

std::string id_file_name(int file) {
  char name[32];
  snprintf(name, sizeof name, "SID%05d.TAB", file);
  return name;
}

std::vector<std::string> id_file_codes(int file) {
  std::vector<std::string> codes;
  for (int i = 0; i < CODES_PER_ID_FILE; ++i) {
    char code[16];
    snprintf(code, sizeof code, "I%03d%03d", file, i);
    codes.push_back(code);
  }
  return codes;
}

// The sysop's door imports the round's ID files one after the other and is
// killed `delay_us` after the Enter of import number `fatal`.
std::string import_and_kill(const scratch_tree& tree, int first_file, int fatal, int delay_us) {
  sale::redeeming_door d(tree, SYSOP_NODE);
  if (!d.at_menu()) return "no menu: " + escape_bytes(d.door.transcript());
  for (int k = 0; k < IMPORTS_PER_ROUND; ++k) {
    size_t from = d.door.transcript().size();
    d.door.send("@");
    if (d.wait_any(from, {"(SID#####.TAB).\r\r\n"}) != 0)
      return "no import prompt: " + escape_bytes(d.door.transcript().substr(from));
    d.door.send("\x18" + id_file_name(first_file + k) + "\r");
    if (k == fatal) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      d.door.signal(SIGKILL);
      d.door.wait_exit();
      return "";
    }
    if (d.wait_any(from, {"Finished Importing New $10 IDs", "kept"}, std::chrono::seconds(60)) != 0)
      return "import not finished: " + escape_bytes(d.door.transcript().substr(from));
    from = d.door.transcript().size();
    d.door.send(" ");
    if (d.wait_any(from, {"Your choice? "}) != 0) return "no menu after the import";
  }
  return "";
}

TEST(SaleFault, KilledImportsAddAnIdFileWholeOrNotAtAll) {
  std::vector<std::string> original;
  scratch_tree tree = sale::many_node_tree(SYSOP_NODE, CODES, original);
  xtrn_fields sysop;
  sysop.node_count = SYSOP_NODE;
  sysop.node_number = SYSOP_NODE;
  sysop.terminal = "N";
  sysop.expiry_hex = "0";
  write_file(tree.node_dir(SYSOP_NODE) + "/xtrn.dat", make_xtrn(sysop));
  std::set<std::string> imported;
  for (int f = 0; f < ROUNDS * IMPORTS_PER_ROUND; ++f) {
    std::string text;
    for (const std::string& code : id_file_codes(f)) {
      text += code + "\r\n";
      imported.insert(code);
    }
    write_file(tree.door_dir() + "/" + id_file_name(f), text);
  }

  std::vector<std::string> wanted(original.begin(), original.begin() + 300);
  std::vector<std::string> import_failures(ROUNDS);
  std::mt19937 random(7);
  std::vector<std::pair<int, int>> kills;  // per round: the import killed, and when
  for (int round = 0; round < ROUNDS; ++round)
    kills.emplace_back(int(random() % IMPORTS_PER_ROUND), int(random() % 15000));
  std::vector<door_result> results = redeem_and_kill(tree, wanted, [&](int round) {
    import_failures[size_t(round)] = import_and_kill(tree, round * IMPORTS_PER_ROUND,
                                                     kills[size_t(round)].first,
                                                     kills[size_t(round)].second);
  });
  for (const std::string& failure : import_failures) EXPECT_EQ("", failure);
  check_sales(tree, original, results, imported);

  // Each ID file is in the list whole, or not at all and still there.
  std::map<std::string, int> in_list;
  for (const std::string& code : sale::codes_left(tree)) ++in_list[code];
  std::set<int> killed;  // the ID files whose import was killed
  for (int round = 0; round < ROUNDS; ++round)
    killed.insert(round * IMPORTS_PER_ROUND + kills[size_t(round)].first);
  int files_left = 0, killed_in_list = 0;
  for (int f = 0; f < ROUNDS * IMPORTS_PER_ROUND; ++f) {
    SCOPED_TRACE(id_file_name(f));
    bool kept = file_exists(tree.door_dir() + "/" + id_file_name(f));
    files_left += kept;
    int present = 0;
    for (const std::string& code : id_file_codes(f)) {
      EXPECT_GE(1, in_list[code]) << code << " is in the list twice";
      present += in_list[code] > 0;
    }
    if (killed.count(f) && present > 0) ++killed_in_list;
    if (kept)  // killed before its list was in place, or just after
      EXPECT_TRUE(present == 0 || present == CODES_PER_ID_FILE) << present << " codes went in";
    else
      EXPECT_EQ(CODES_PER_ID_FILE, present) << "the ID file is gone, not all its codes are in";
  }
  RecordProperty("id_files_kept", files_left);
  RecordProperty("killed_imports_that_went_in", killed_in_list);  // of ROUNDS
}

}  // namespace
