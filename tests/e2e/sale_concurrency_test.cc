// Twenty nodes redeeming from one list of 200 codes at the same moment:
// every code sold is sold once, and no code is lost.
#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>

#include "tests/e2e/sale_nodes.h"

namespace {

using namespace support;

constexpr int NODES = 20;
constexpr int CODES = 200;
constexpr int ATTEMPTS = 12;  // per door, codes picked at random: many are tried twice

struct node_result {
  std::vector<std::string> accepted;  // in the order sold
  int rejected = 0;
  std::string failure;  // empty when the door went through its script
  exit_status status;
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
      sale::redeeming_door d(tree, n);
      bool ready = d.at_menu();
      all_at_menu.arrive_and_wait();  // start the attempts together
      if (!ready) {
        r.failure = "no menu: " + escape_bytes(d.door.transcript());
        return;
      }
      std::mt19937 random{unsigned(n)};
      for (int k = 0; k < ATTEMPTS; ++k) {
        std::string code = original[random() % CODES];
        if (!d.send_code(code)) {
          r.failure = "no code prompt: " + escape_bytes(d.door.transcript());
          return;
        }
        sale::outcome o = d.finish_attempt();
        if (o == sale::outcome::accepted) r.accepted.push_back(code);
        if (o == sale::outcome::rejected) ++r.rejected;
        if (o == sale::outcome::none && d.seen() == sale::outcome::none && r.accepted.empty()) {
          r.failure = "the attempt with " + code + " ended nowhere: " + escape_bytes(d.door.transcript());
          return;
        }
      }
      d.door.send("Q");
      r.status = d.door.wait_exit(std::chrono::seconds(10)).value_or(exit_status{});
    });
  }
  for (std::thread& t : threads) t.join();

  std::map<std::string, int> sold;
  int doors_that_sold = 0;
  for (int n = 1; n <= NODES; ++n) {
    const node_result& r = results[size_t(n - 1)];
    SCOPED_TRACE("node " + std::to_string(n));
    EXPECT_EQ("", r.failure);
    EXPECT_EQ(exited_with(0), r.status);
    for (const std::string& code : r.accepted) ++sold[code];
    if (!r.accepted.empty()) ++doors_that_sold;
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

  // One revenue-log line per door that sold, whole: appends never mix.
  std::vector<std::string> log = split_lines(read_file(tree.door_dir() + "/tolldoor.log"));
  EXPECT_EQ(size_t(doors_that_sold), log.size());
  for (const std::string& line : log) {
    EXPECT_EQ(75u, line.size()) << line;
    EXPECT_EQ(1u, sold.count(line.substr(49, 7))) << line;
  }
}

}  // namespace
