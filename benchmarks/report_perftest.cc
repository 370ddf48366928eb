// How fast the sysop's report (tolldoor-codes report) reads a long revenue
// log, against the totals of the same log, whole process against whole
// process, in the same run:
//
//   report  tolldoor-codes report --csv: the sales and money of each month
//           and price, and the lists' pace
//   totals  tolldoor-codes totals: the count and the money alone, through
//           the same reader (the reference of the report)
//   wc -l   counts the lines of the same file: the least any reading of it
//           takes (the reference of the totals)
//
// On logs of 10^6 and 10^7 lines (or the sizes given as arguments) as the
// door writes them, in time order, read from the page cache; then report
// and totals once more on the same number of lines with their dates out of
// order (every line another day: the report looks for each line's day
// afresh), the worst a log can do to it. Runs are interleaved; best and
// median of each are printed, and the ratios of the medians.
//
// Every run's answer is checked before any figure counts: the report's
// periods must add up to the log's sales and money with no line skipped, the
// totals must be the log's, wc's count its lines; a run that answers
// otherwise ends the benchmark with the reason and exit code 1. Prints
// figures; asserts no times.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/bench_process.h"
#include "benchmarks/bench_revenue_log.h"
#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::expected_totals;

constexpr int RUNS = 7;

long long cents_of(const std::string& money) {
  size_t point = money.find('.');
  if (point == std::string::npos) return -1;
  return atoll(money.substr(0, point).c_str()) * 100 + atoll(money.substr(point + 1).c_str());
}

// Empty when the report's CSV adds up to the log; otherwise what it said.
std::string check_report(const std::string& out, const expected_totals& want) {
  long long sales = 0, cents = 0;
  int rows = 0;
  size_t at = out.find('\n') + 1;  // after the header
  for (size_t end; (end = out.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
    std::string line = out.substr(at, end - at);
    size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
    if (c == std::string::npos) return "it printed the period line " + line;
    sales += atoll(line.substr(b + 1, c - b - 1).c_str());
    cents += cents_of(line.substr(c + 1));
    ++rows;
  }
  if (rows != 2 * want.months || sales != want.sales || cents != want.cents)
    return "its " + std::to_string(rows) + " periods add up to " + std::to_string(sales) +
           " sales and " + std::to_string(cents) + " cents";
  if (out.find("\nskipped_lines,skipped_money\n0,0.00\n") == std::string::npos)
    return "it skipped lines: " + out.substr(out.rfind("skipped"));
  return "";
}

std::string check_totals(const std::string& out, const expected_totals& want) {
  std::string expected = "sales " + std::to_string(want.sales) + "\nmoney " + want.money() + "\n";
  return out == expected ? "" : "it printed " + out;
}

std::string check_wc(const std::string& out, const expected_totals& want) {
  return atoll(out.c_str()) == want.sales ? "" : "it counted " + out;
}

struct contestant {
  const char* name;
  std::vector<std::string> argv;
  std::string (*check)(const std::string& out, const expected_totals& want);
  std::vector<double> ms = {};
};

// Runs each contestant RUNS times, interleaved, on the log of `lines`
// lines; false when a run gave a wrong answer (told on standard error).
bool measure(long lines, bench::log_dates dates, std::vector<contestant>& all) {
  support::scratch_tree tree = support::make_scratch_tree();
  std::string log_path = tree.path("door/tolldoor.log");
  expected_totals totals = bench::write_revenue_log(log_path, lines, dates);
  bench::warm_page_cache(log_path);
  std::string out_path = tree.path("out.txt");
  printf("\nrevenue log: %ld lines, dates %s; as written %lld sales, $%s in %d months\n", lines,
         dates == bench::log_dates::in_time_order ? "in time order" : "out of order", totals.sales,
         totals.money().c_str(), totals.months);
  for (int run = 0; run < RUNS; ++run)
    for (contestant& c : all) {
      bench::finished_run r = bench::run_measured(c.argv, tree.door_dir(), {.out_path = out_path});
      std::string problem = r.exited_zero() ? c.check(support::read_file(out_path), totals)
                                            : "it ended with " + bench::describe_status(r.status);
      if (!problem.empty()) {
        fprintf(stderr, "%s on %ld lines: %s\n", c.name, lines, problem.c_str());
        return false;
      }
      c.ms.push_back(r.ms);
    }
  printf("answers checked: every run gave the log's figures; %d runs each, times in ms\n", RUNS);
  for (const contestant& c : all)
    printf("%-8s best %9.1f, median %9.1f\n", c.name, bench::best(c.ms), bench::median(c.ms));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = {1000000, 10000000};
  if (argc > 1) sizes.clear();
  for (int i = 1; i < argc; ++i) sizes.push_back(atol(argv[i]));
  for (long lines : sizes)
    if (lines < 1) {
      fprintf(stderr, "usage: report_perftest [lines...]   (each at least 1)\n");
      return 1;
    }
  setenv("LC_ALL", "C", 1);  // wc at its fastest
  const std::string codes = support::codes_path();
  for (long lines : sizes) {
    std::vector<contestant> all = {
        {"report", {codes, "report", "--csv"}, check_report},
        {"totals", {codes, "totals"}, check_totals},
        {"wc -l", {"wc", "-l", "tolldoor.log"}, check_wc},
    };
    if (!measure(lines, bench::log_dates::in_time_order, all)) return 1;
    double report = bench::median(all[0].ms), totals = bench::median(all[1].ms);
    printf("%ld lines: ratio report / totals (median): %.2f   (goal: at most 1.5)\n", lines,
           report / totals);
    printf("%ld lines: ratio totals / wc -l (median): %.2f   (goal at 10^7 lines: at most 1.5)\n",
           lines, totals / bench::median(all[2].ms));
    std::vector<contestant> shuffled(all.begin(), all.begin() + 2);
    for (contestant& c : shuffled) c.ms.clear();
    if (!measure(lines, bench::log_dates::out_of_order, shuffled)) return 1;
    printf("%ld lines, dates out of order: ratio report / totals (median): %.2f\n", lines,
           bench::median(shuffled[0].ms) / bench::median(shuffled[1].ms));
  }
  return 0;
}
