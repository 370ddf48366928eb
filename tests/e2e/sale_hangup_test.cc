// Callers who hang up at random moments of their sales while callers on
// other nodes redeem from the same list: the door ends (exit 0) however
// the caller goes, and afterwards every code is in exactly one place: still
// in the list (never sold, or put back because no level was granted) or in
// exactly one revenue-log line (a level was granted).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <random>
#include <thread>

#include "tests/e2e/sale_nodes.h"
#include "store/revenue_log.h"
#include "tests/support/host_double.h"

namespace {

using namespace support;

constexpr int HANGUP_NODES = 8;  // nodes 1-8: callers who go at random moments
constexpr int REDEEM_NODES = 4;  // nodes 9-12: callers who redeem and quit
constexpr int ROUNDS = 4;        // visits of each node
constexpr int CODES = 3000;      // long enough that a rewrite takes a moment
constexpr int WANTED = 150;      // the doors try codes from the head of the list

// Where in the sale the caller goes.
enum moment { AFTER_CODE, AT_LEVEL_PROMPT, AFTER_LEVEL, AT_MENU_AFTER_SALE, MOMENTS };

// How he goes: the line dropped (all pipes closed), or the host's signals.
void go(sale::redeeming_door& d, int how) {
  if (how == 0) d.door.hang_up();
  if (how == 1) d.door.signal(SIGHUP);
  if (how == 2) d.door.signal(SIGTERM);
}

struct node_result {
  std::vector<std::string> granted;  // sales that Q logged: a level chosen, then Q
  std::string failure;
};

// One visit that ends at a random moment; false with the failure noted.
bool hang_up_visit(const scratch_tree& tree, int node, std::mt19937& random,
                   const std::vector<std::string>& wanted, node_result& r) {
  sale::redeeming_door d(tree, node);
  if (!d.at_menu()) {
    r.failure = "no menu: " + escape_bytes(d.door.transcript());
    return false;
  }
  if (!d.send_code(wanted[random() % wanted.size()])) {
    r.failure = "no code prompt: " + escape_bytes(d.door.transcript());
    return false;
  }
  int when = int(random() % MOMENTS);
  int how = int(random() % 3);
  int delay_us = int(random() % 8000);
  if (when >= AT_LEVEL_PROMPT &&
      d.wait_any(d.attempt_start, {"Your choice? ", "[Hit a key] "}) == 0) {
    if (when >= AFTER_LEVEL) d.door.send("1\r");
    if (when == AT_MENU_AFTER_SALE) {
      std::size_t from = d.door.transcript().size();
      if (d.wait_any(from, {"[Hit a key] "}) == 0) d.door.send(" ");
      d.wait_any(from, {"Your choice? "});
    }
  }
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  go(d, how);
  std::optional<exit_status> status = d.door.wait_exit(std::chrono::seconds(20));
  if (status != exited_with(0)) {
    r.failure = "the door did not end with exit 0 after the caller went (" + std::to_string(how) +
                " at moment " + std::to_string(when) + ")";
    return false;
  }
  return true;
}

// One visit that tries codes until a sale, chooses level 1 and quits.
bool redeem_visit(const scratch_tree& tree, int node, std::mt19937& random,
                  const std::vector<std::string>& wanted, node_result& r) {
  sale::redeeming_door d(tree, node);
  if (!d.at_menu()) {
    r.failure = "no menu: " + escape_bytes(d.door.transcript());
    return false;
  }
  for (int attempt = 0; attempt < 6; ++attempt) {
    std::string code = wanted[random() % wanted.size()];
    if (!d.send_code(code)) {
      r.failure = "no code prompt: " + escape_bytes(d.door.transcript());
      return false;
    }
    sale::outcome o = d.finish_attempt();
    if (o == sale::outcome::none) {
      r.failure = "the attempt with " + code +
                  " ended nowhere: " + escape_bytes(d.door.transcript());
      return false;
    }
    if (o == sale::outcome::accepted) {
      r.granted.push_back(code);
      break;
    }
  }
  if (!d.quit()) {
    r.failure = "no exit 0 after Q: " + escape_bytes(d.door.transcript());
    return false;
  }
  return true;
}

// A caller who goes by the host's signals while his door waits for the
// list's lock, which another node holds: the door ends at once, not when
// its patience runs out, with the code still listed and no sale logged.
TEST(SaleHangUp, TheHostsSignalsEndTheWaitForTheListsLockAtOnce) {
  for (int how : {1, 2}) {
    SCOPED_TRACE(how == 1 ? "SIGHUP" : "SIGTERM");
    std::vector<std::string> list;
    scratch_tree tree = sale::many_node_tree(1, 3, list);
    held_lock other_node(tree.door_dir() + "/1000zuzi.lck");
    sale::redeeming_door d(tree, 1);
    ASSERT_TRUE(d.at_menu());
    ASSERT_TRUE(d.send_code(list[0]));
    ASSERT_EQ(0, d.wait_any(d.attempt_start, {"code list is in use..."}));
    auto start = std::chrono::steady_clock::now();
    go(d, how);
    EXPECT_EQ(exited_with(0), d.door.wait_exit(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(list, sale::codes_left(tree));
    EXPECT_FALSE(std::filesystem::exists(tree.door_dir() + "/tolldoor.log"));
  }
}

TEST(SaleHangUp, EveryCodeListedOrLoggedOnceWhenCallersGoMidSale) {
  std::vector<std::string> original;
  scratch_tree tree = sale::many_node_tree(HANGUP_NODES + REDEEM_NODES, CODES, original);
  std::vector<std::string> wanted(original.begin(), original.begin() + WANTED);
  std::vector<node_result> results(HANGUP_NODES + REDEEM_NODES);
  std::vector<std::thread> threads;
  for (int n = 1; n <= HANGUP_NODES + REDEEM_NODES; ++n) {
    threads.emplace_back([&, n] {
      std::mt19937 random{unsigned(20261222 + n)};
      node_result& r = results[size_t(n - 1)];
      for (int round = 0; round < ROUNDS; ++round) {
        bool ok = n <= HANGUP_NODES ? hang_up_visit(tree, n, random, wanted, r)
                                    : redeem_visit(tree, n, random, wanted, r);
        if (!ok) return;
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::map<std::string, int> granted;
  for (int n = 1; n <= HANGUP_NODES + REDEEM_NODES; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ("", results[size_t(n - 1)].failure);
    for (const std::string& code : results[size_t(n - 1)].granted) ++granted[code];
  }
  std::map<std::string, int> logged;
  for (const std::string& line : split_lines(read_file(tree.door_dir() + "/tolldoor.log"))) {
    revenue_entry entry;
    EXPECT_TRUE(parse_revenue_line(line, entry)) << line;
    ++logged[entry.code];
  }
  std::map<std::string, int> listed;
  std::set<std::string> known(original.begin(), original.end());
  for (const std::string& code : sale::codes_left(tree)) {
    EXPECT_EQ(1u, known.count(code)) << code << " is listed but was never in the list";
    ++listed[code];
  }

  int sold = 0;
  for (const std::string& code : original) {
    int places = listed[code] + logged[code];
    EXPECT_EQ(1, places) << code << ": listed " << listed[code] << " times, logged "
                         << logged[code];
    sold += logged[code] > 0;
  }
  for (const auto& [code, times] : granted)
    EXPECT_EQ(1, logged[code]) << code << " was sold through Q but not logged once";
  EXPECT_GT(sold, REDEEM_NODES);  // the doors really sold

  // The codes of visits that ended before a level were each put back (and
  // may have been sold again since, which the count above allows).
  int put_back = 0;
  for (const std::string& line : split_lines(read_file(tree.door_dir() + "/TOLLERR.LOG"))) {
    std::size_t at = line.find(": Code ");
    ASSERT_NE(std::string::npos, at) << line;
    std::string code = line.substr(at + 7, 7);
    EXPECT_NE(std::string::npos, line.find(code + " put back at the top of 1000zuzi.dat")) << line;
    ++put_back;
  }
  EXPECT_GT(put_back, 0);  // callers did go between a code and its level
  RecordProperty("codes_sold", sold);
  RecordProperty("codes_put_back", put_back);
}

}  // namespace
