// How fast the sysop's revenue totals (menu key *) add up a large revenue
// log, whole process against whole process:
//
//   door   the real door on the sysop's node, its keys from a file: key *;
//          it shows the number of sales and the money made, finds no more
//          keys at the pause and ends. Timed from its start to its exit.
//   wc -l  counts the lines of the same file: the least any reading of it
//          takes (the goal is held against it).
//   mawk   (when installed) the sysop's one-liner that sums the same field,
//            mawk -F$ '{ s += $NF } END { printf "%d sales, $%.2f\n", NR, s }'
//
// The log has 10^7 sale lines (or the number given as the argument), as the
// door writes them (CR CR LF), with several shares, names, codes and levels,
// and is read from the page cache (it is read once before timing). Runs are
// interleaved; best and median of each are printed.
//
// Every run's answer is checked against the log as written (the door's and
// mawk's sales and money, wc's line count) before any figure counts; a run
// that answers otherwise ends the benchmark with the reason and exit code 1.
// Prints figures; asserts no times.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/bench_process.h"
#include "benchmarks/bench_revenue_log.h"
#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::best;
using bench::median;

constexpr long DEFAULT_LINES = 10000000;
constexpr int RUNS = 7;

using bench::expected_totals;

// The door's screen without its escape sequences.
std::string plain_text(const std::string& screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] != '\x1b') {
      text += screen[i];
      continue;
    }
    if (i + 1 < screen.size() && screen[i + 1] == '[') ++i;
    while (i + 1 < screen.size() && !isalpha(static_cast<unsigned char>(screen[i + 1]))) ++i;
    ++i;  // the final letter
  }
  return text;
}

// What follows `label` in `text`, up to the next line end.
std::string after(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return "(no \"" + label + "\")";
  at += label.size();
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

// Empty when the answer is the log's; otherwise what was answered.
std::string check_door(const std::string& screen, const expected_totals& want) {
  std::string text = plain_text(screen);
  std::string sales = after(text, "Total Users That Used ZUZi: ");
  std::string money = after(text, "Money made by ZUZi: ");
  if (sales == std::to_string(want.sales) && money == "$" + want.money()) return "";
  return "it showed " + sales + " sales and " + money;
}

std::string check_wc(const std::string& out, const expected_totals& want) {
  if (atoll(out.c_str()) == want.sales) return "";
  return "it counted " + out;
}

std::string check_mawk(const std::string& out, const expected_totals& want) {
  std::string expected = std::to_string(want.sales) + " sales, $" + want.money() + "\n";
  if (out == expected) return "";
  return "it printed " + out;
}

bool on_path(const std::string& program) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return false;
}

struct contestant {
  const char* name;
  std::vector<std::string> argv;
  std::string (*check)(const std::string& out, const expected_totals& want);
  bench::child_io io = {};
  std::vector<double> ms = {};
};

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? atol(argv[1]) : DEFAULT_LINES;
  if (lines < 1 || argc > 2) {
    fprintf(stderr, "usage: totals_perftest [lines]   (at least 1)\n");
    return 1;
  }
  setenv("LC_ALL", "C", 1);  // the references at their fastest

  support::scratch_tree tree = support::make_scratch_tree();
  std::string log_path = tree.path("door/tolldoor.log");
  expected_totals totals = bench::write_revenue_log(log_path, lines);
  support::write_file(tree.path("keys.txt"), "*");
  std::string screen = tree.path("screen.txt");
  bench::warm_page_cache(log_path);
  printf("revenue log: %ld lines; as written %lld sales, $%s\n", lines, totals.sales,
         totals.money().c_str());

  std::vector<contestant> all = {
      {"door (key *)",
       {support::door_path(), "../node1/"},
       check_door,
       {.in_path = tree.path("keys.txt"), .out_path = screen}},
      {"wc -l", {"wc", "-l", "tolldoor.log"}, check_wc, {.out_path = screen}},
  };
  if (on_path("mawk"))
    all.push_back({"mawk one-liner",
                   {"mawk", "-F$", "{ s += $NF } END { printf \"%d sales, $%.2f\\n\", NR, s }",
                    "tolldoor.log"},
                   check_mawk,
                   {.out_path = screen}});
  else
    printf("mawk is not installed: no mawk figure\n");

  for (int run = 0; run < RUNS; ++run)
    for (contestant& c : all) {
      bench::finished_run r = bench::run_measured(c.argv, tree.door_dir(), c.io);
      std::string problem = r.exited_zero() ? c.check(support::read_file(screen), totals)
                                            : "it ended with " + bench::describe_status(r.status);
      if (!problem.empty()) {
        fprintf(stderr, "%s: %s\n", c.name, problem.c_str());
        return 1;
      }
      c.ms.push_back(r.ms);
    }
  printf("answers checked: every run gave the log's totals; %d runs each, times in ms\n", RUNS);
  for (const contestant& c : all)
    printf("%-15s best %9.1f, median %9.1f\n", c.name, best(c.ms), median(c.ms));
  double door = median(all[0].ms);
  printf("ratio door / wc -l (median): %.2f   (goal: at most 1.5)\n", door / median(all[1].ms));
  if (all.size() > 2) printf("ratio door / mawk (median):  %.2f\n", door / median(all[2].ms));
  return 0;
}
