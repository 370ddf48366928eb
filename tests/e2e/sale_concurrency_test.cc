// Twenty nodes redeeming from one list of 200 codes at the same moment:
// every code sold is sold once, and no code is lost. One code per visit: a
// door that sold is left with Q and the node's next visit goes on.
#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>

#include "store/revenue_log.h"
#include "tests/e2e/sale_nodes.h"

namespace {

using namespace support;

constexpr int NODES = 20;
constexpr int CODES = 200;
constexpr int ATTEMPTS = 12;  // per door, codes picked at random: many are tried twice

struct node_result {
  std::vector<std::string> accepted;  // in the order sold
  int rejected = 0;
  std::string failure;  // empty when the doors went through their script
};

TEST(SaleConcurrency, TwentyNodesSellEachCodeOnceAndLoseNone) {
  std::vector<std::string> original;
  scratch_tree tree = sale::many_node_tree(NODES, CODES, original);
  std::vector<node_result> results(NODES);
  std::latch all_at_menu(NODES);
  std::vector<std::thread> threads;
  for (int n = 1; n <= NODES; ++n) {
    threads.emplace_back([&, n] {
      node_result& r = results[size_t(n - 1)];
      std::mt19937 random{unsigned(n)};
      bool first_visit = true;
      for (int k = 0; k < ATTEMPTS && r.failure.empty();) {
        sale::redeeming_door d(tree, n);
        bool ready = d.at_menu();
        if (first_visit) all_at_menu.arrive_and_wait();  // start the attempts together
        first_visit = false;
        if (!ready) {
          r.failure = "no menu: " + escape_bytes(d.door.transcript());
          return;
        }
        // Attempts until a sale ends the visit.
        for (bool sold = false; k < ATTEMPTS && !sold; ++k) {
          std::string code = original[random() % CODES];
          if (!d.send_code(code)) {
            r.failure = "no code prompt: " + escape_bytes(d.door.transcript());
            return;
          }
          sale::outcome o = d.finish_attempt();
          sold = o == sale::outcome::accepted;
          if (sold) r.accepted.push_back(code);
          if (o == sale::outcome::rejected) ++r.rejected;
          if (o == sale::outcome::none) {
            r.failure = "the attempt with " + code +
                        " ended nowhere: " + escape_bytes(d.door.transcript());
            return;
          }
        }
        if (!d.quit()) r.failure = "no exit 0 after Q: " + escape_bytes(d.door.transcript());
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::map<std::string, int> sold;
  for (int n = 1; n <= NODES; ++n) {
    const node_result& r = results[size_t(n - 1)];
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ("", r.failure);
    for (const std::string& code : r.accepted) ++sold[code];
  }
  for (const auto& [code, times] : sold) EXPECT_EQ(1, times) << code << " was sold more than once";

  std::vector<std::string> left = sale::codes_left(tree);
  std::set<std::string> left_set(left.begin(), left.end());
  EXPECT_EQ(left.size(), left_set.size()) << "a code is in the list twice";
  std::set<std::string> all = left_set;
  for (const auto& [code, times] : sold) {
    EXPECT_EQ(0u, left_set.count(code)) << code << " was sold and is still in the list";
    all.insert(code);
  }
  EXPECT_EQ(size_t(CODES), sold.size() + left.size());
  EXPECT_EQ(std::set<std::string>(original.begin(), original.end()), all);
  EXPECT_GT(sold.size(), size_t(NODES));  // the doors really competed for codes

  // One revenue-log line per sale, whole: appends never mix.
  std::vector<std::string> log = split_lines(read_file(tree.door_dir() + "/tolldoor.log"));
  EXPECT_EQ(sold.size(), log.size());
  std::set<std::string> logged;
  for (const std::string& line : log) {
    revenue_entry entry;
    EXPECT_TRUE(parse_revenue_line(line, entry)) << line;
    EXPECT_EQ(1u, sold.count(entry.code)) << line;
    logged.insert(entry.code);
  }
  EXPECT_EQ(sold.size(), logged.size()) << "a sale logged twice";
}

}  // namespace
