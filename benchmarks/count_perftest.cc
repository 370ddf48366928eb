// The count of a code list, whole process against whole process, for lists
// of 10^4 to 10^7 codes (or the sizes given as arguments):
//
//   codes  the sysop's tool as he runs it, `tolldoor-codes count --price 10`
//          in the door's directory: it takes the list's lock, counts the
//          list's lines as the door reads them and prints "10 N". Timed
//          from its start to its exit.
//   wc -l  counts the LFs of the same file: the least any count of it
//          takes.
//   ref    with --reference TOOL only: another build of tolldoor-codes (an
//          earlier release, say) counting the same list, so that what a
//          change costs the count is seen side by side, as the ratio c/ref.
//
// The door's own count key is left out: it shows the count running up one
// number at a time, so its time is that of the screen, not of the reading.
//
// The list is as the door leaves it after any redemption (CR CR LF line
// ends, one code a line), so its line count is its count of codes. It is
// written once per size, flushed to disk and read once before timing, so
// every run reads it from the page cache. Runs are interleaved, their
// order turning each round; the medians are printed.
//
// Every run's answer is checked against the number of codes written before
// any figure counts; a run that answers otherwise ends the benchmark with
// the reason and exit code 1. Prints figures; asserts no times.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "benchmarks/bench_lists.h"
#include "benchmarks/bench_process.h"
#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::median;

// Rounds per list size: more where a round is short, so a busy machine
// moves the medians less.
int rounds_for(long count) { return count >= 10000000 ? 9 : 21; }
const std::vector<long> DEFAULT_SIZES = {10000, 100000, 1000000, 10000000};

struct contestant {
  const char* name;
  std::vector<std::string> argv;
  std::string expected_prefix;  // what the answer starts with before the count
  std::vector<double> ms = {};
};

// Empty when `out` is the count `count` as `c` prints it; otherwise what
// was printed.
std::string check_answer(const contestant& c, const std::string& out, long count) {
  std::string rest = out.rfind(c.expected_prefix, 0) == 0 ? out.substr(c.expected_prefix.size())
                                                          : "";
  if (!rest.empty() && atol(rest.c_str()) == count &&
      rest.find_first_not_of("0123456789") == std::to_string(count).size())
    return "";
  return "it printed \"" + out + "\"";
}

void measure(std::vector<contestant>& all, const support::scratch_tree& tree,
             const std::string& screen, long count) {
  std::string list_path = tree.path("door/1000zuzi.dat");
  support::write_file(list_path, bench::make_list(count));
  sync();
  {
    FILE* cache = fopen(list_path.c_str(), "rb");  // into the page cache
    static char buffer[1 << 20];
    while (cache && fread(buffer, 1, sizeof buffer, cache) > 0) {
    }
    if (cache) fclose(cache);
  }
  for (contestant& c : all) c.ms.clear();
  int rounds = rounds_for(count);
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < all.size(); ++k) {
      contestant& c = all[(size_t(round) + k) % all.size()];
      bench::finished_run r = bench::run_measured(c.argv, tree.door_dir(), {.out_path = screen});
      std::string problem = r.exited_zero() ? check_answer(c, support::read_file(screen), count)
                                            : "it ended with " + bench::describe_status(r.status);
      if (!problem.empty()) {
        fprintf(stderr, "%s, list of %ld codes: %s\n", c.name, count, problem.c_str());
        exit(1);
      }
      c.ms.push_back(r.ms);
    }
  double codes = median(all[0].ms), wc = median(all[1].ms);
  printf("%9ld %10zu %6d %9.2f %9.2f %7.2f", count, size_t(count) * bench::LINE_BYTES, rounds,
         codes, wc, codes / wc);
  if (all.size() > 2) {
    double ref = median(all[2].ms);
    printf(" %9.2f %7.2f", ref, codes / ref);
  }
  printf("\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bench::list_arguments args = bench::parse_list_arguments(argc, argv, DEFAULT_SIZES,
                                                           "count_perftest [--reference TOOL] "
                                                           "[codes...]   (each at least 1)");
  const std::string& reference = args.reference;
  setenv("LC_ALL", "C", 1);  // wc at its fastest

  support::scratch_tree tree = support::make_scratch_tree();
  std::string screen = tree.path("answer.txt");
  std::vector<contestant> all = {
      {"codes", {support::codes_path(), "count", "--price", "10"}, "10 "},
      {"wc -l", {"wc", "-l", "1000zuzi.dat"}, ""},
  };
  if (!reference.empty()) all.push_back({"ref", {reference, "count", "--price", "10"}, "10 "});

  printf("the count of one list, whole process; medians of the rounds, times in ms\n");
  printf("%9s %10s %6s %9s %9s %7s", "codes", "bytes", "rounds", "codes", "wc -l", "c/wc");
  printf(reference.empty() ? "\n" : " %9s %7s\n", "ref", "c/ref");
  fflush(stdout);
  for (long size : args.sizes) measure(all, tree, screen, size);
  printf("answers checked: every run printed the number of codes written\n");
  return 0;
}
