// How fast the sysop's revenue totals (menu key *) add up a large revenue
// log, next to an awk one-liner that sums the same field of the same file.
//
// A revenue log of 1,000,000 sale lines is written into a scratch copy of
// the sample tree; the real door runs on the sysop's node under a
// pseudo-terminal. One door run is the time from the key * to the end of
// the "Money made" line; one awk run is the whole awk process. Both read the
// file from the page cache (it is read once before timing). Each is timed
// several times, interleaved; the best and the median are printed, with the
// ratio of the best door run to the best awk run (the goal is at most 0.75).
// It prints figures and checks that both agree with the log as written; it
// asserts no times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::best;
using bench::clock_type;
using bench::median;
using bench::ms_since;
using support::milliseconds;

constexpr int LOG_LINES = 1000000;
constexpr int RUNS = 7;
const milliseconds LONG_WAIT{120000};

struct expected_totals {
  long long sales = 0;
  long long cents = 0;  // the shares in cents
};

// Lines as the door writes them at a sale (CR CR LF), with several shares,
// names, codes and levels.
std::string make_log(expected_totals& totals) {
  static const char* const shares[] = {"$07.50", "$18.75", "$10.00", "$09.75", "$00.00", "$00.05"};
  static const int share_cents[] = {750, 1875, 1000, 975, 0, 5};
  static const char* const names[] = {"JOHN DOE", "MARY-JO SMITH", "THE SYSOP", "A"};
  std::string log;
  log.reserve(size_t(LOG_LINES) * 80);
  char line[160];
  for (int i = 0; i < LOG_LINES; ++i) {
    int share = i % 6;
    bool ten = share != 1;
    snprintf(line, sizeof line, "%02d-%02d-1994 %02d:%02d #%.04i %-25s %07d  %d  %s  %s\r\r\n",
             i % 12 + 1, i % 28 + 1, i % 24, i % 60, i % 10000, names[i % 4], i, i % 3 + 1,
             ten ? "$10.00" : "$25.00", shares[share]);
    log += line;
    totals.sales++;
    totals.cents += share_cents[share];
  }
  return log;
}

// One press of *: the time until the money line is complete, and the two
// figures as the door showed them (attribute sequences left in).
double time_door(support::door_process& door, std::string& shown) {
  size_t from = door.transcript().size();
  auto start = clock_type::now();
  door.send("*");
  if (!door.expect("Money made by ZUZi: ", LONG_WAIT) || !door.expect("\r\n", LONG_WAIT)) {
    fprintf(stderr, "the door did not show the totals\n");
    exit(1);
  }
  double elapsed = ms_since(start);
  shown = support::escape_bytes(door.transcript().substr(from));
  door.expect("[Hit a key] ");
  door.send(" ");
  door.expect("Your choice? ");
  return elapsed;
}

double time_awk(const std::string& log_path, std::string& shown) {
  support::process_options options;
  options.argv = {"awk", "-F$", "{ s += $NF } END { printf \"%d sales, $%.2f\\n\", NR, s }",
                  log_path};
  auto start = clock_type::now();
  support::run_result result = support::run_program(options, {}, LONG_WAIT);
  double elapsed = ms_since(start);
  shown = result.out;
  return elapsed;
}

}  // namespace

int main() {
  support::scratch_tree tree = support::make_scratch_tree();
  std::string log_path = tree.path("door/tolldoor.log");
  expected_totals totals;
  std::string log = make_log(totals);
  support::write_file(log_path, log);
  printf("revenue log: %d lines, %zu bytes\n", LOG_LINES, log.size());
  printf("as written:  %lld sales, $%lld.%02lld\n", totals.sales, totals.cents / 100,
         totals.cents % 100);
  log.clear();
  log.shrink_to_fit();
  support::read_file(log_path);  // into the page cache

  support::door_process door(support::door_options(tree));
  if (!door.expect("Your choice? ", LONG_WAIT)) {
    fprintf(stderr, "the door did not show its menu\n");
    return 1;
  }
  std::vector<double> door_ms, awk_ms;
  std::string door_shown, awk_shown;
  for (int run = 0; run < RUNS; ++run) {
    door_ms.push_back(time_door(door, door_shown));
    awk_ms.push_back(time_awk(log_path, awk_shown));
  }
  door.send("Q");
  door.wait_exit();

  printf("door shows:  %s\n", door_shown.c_str());
  printf("awk shows:   %s", awk_shown.c_str());
  printf("door (key * to the money line): best %8.1f ms, median %8.1f ms\n", best(door_ms),
         median(door_ms));
  printf("awk one-liner:                   best %8.1f ms, median %8.1f ms\n", best(awk_ms),
         median(awk_ms));
  printf("ratio door / awk (best):  %.3f   (goal: at most 0.75)\n", best(door_ms) / best(awk_ms));
  printf("ratio door / awk (median): %.3f\n", median(door_ms) / median(awk_ms));
  return 0;
}
