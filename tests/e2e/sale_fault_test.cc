// Doors killed (SIGKILL) at random instants while they redeem: a killed
// door may lose the one code it was redeeming, but no sold code stays in
// the list and no other code goes missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "tests/e2e/sale_nodes.h"

namespace {

using namespace support;

constexpr int NODES = 8;     // doors at work at once
constexpr int ROUNDS = 4;    // each node's door is killed once a round
constexpr int CODES = 20000; // long enough that a rewrite takes a few milliseconds

struct door_result {
  std::vector<std::string> accepted;  // sales the door showed, its last words included
  std::string in_flight;  // the code sent last, when the door died before showing what came of it
  std::string failure;
};

// Runs doors on the node through attempts until, on attempt `fatal`, the
// door is killed `delay_us` after the code's Enter was sent. A sale ends
// its visit (one code per visit): the door is left with Q and the next one
// started.
door_result run_and_kill(const scratch_tree& tree, int node, int fatal, int delay_us, std::mt19937& random,
                         const std::vector<std::string>& codes) {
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

TEST(SaleFault, KilledDoorsLoseAtMostTheCodeTheyWereRedeeming) {
  std::vector<std::string> original;
  scratch_tree tree = sale::many_node_tree(NODES, CODES, original);
  // The doors try codes from the first part of the list, so that they
  // often want the same ones.
  std::vector<std::string> wanted(original.begin(), original.begin() + 300);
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
    for (std::thread& t : threads) t.join();
    results.insert(results.end(), round_results.begin(), round_results.end());
  }

  std::map<std::string, int> sold;
  std::multiset<std::string> in_flight;
  for (const door_result& r : results) {
    EXPECT_EQ("", r.failure);
    for (const std::string& code : r.accepted) ++sold[code];
    if (!r.in_flight.empty()) in_flight.insert(r.in_flight);
  }
  for (const auto& [code, times] : sold) EXPECT_EQ(1, times) << code << " was sold more than once";

  std::vector<std::string> left = sale::codes_left(tree);
  std::set<std::string> left_set(left.begin(), left.end());
  EXPECT_EQ(left.size(), left_set.size()) << "a code is in the list twice";
  for (const auto& [code, times] : sold)
    EXPECT_EQ(0u, left_set.count(code)) << code << " was sold and is still in the list";
  // Every code gone without a sale was the one a killed door was redeeming,
  // and no door accounts for two.
  int lost = 0;
  for (const std::string& code : original) {
    if (left_set.count(code) || sold.count(code)) continue;
    ++lost;
    auto it = in_flight.find(code);
    EXPECT_NE(in_flight.end(), it) << code << " is gone, and no killed door was redeeming it";
    if (it != in_flight.end()) in_flight.erase(it);
  }
  for (const std::string& code : left) EXPECT_EQ(1u, std::count(original.begin(), original.end(), code));
  RecordProperty("codes_sold", int(sold.size()));
  RecordProperty("codes_lost_to_kills", lost);
}

}  // namespace
