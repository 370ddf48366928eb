// How soon the door's menu starts to show: the time from starting the real
// door (on the sample caller's node, its standard input and output pipes)
// to the first byte of its output, next to the same time for one_line, a
// small C program that prints one line, started and read the same way in
// the same run. The door's time to the end of its menu (the "Your choice? "
// prompt) is printed too.
//
// Each run is checked before any figure counts: the door must show its menu
// and end with exit code 0 when its input is closed; one_line must print
// exactly its line and end with 0. Runs are interleaved; best and median of
// each are printed. Prints figures; asserts no times.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/bench_process.h"
#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::best;
using bench::clock_type;
using bench::median;
using bench::ms_since;

constexpr int ROUNDS = 41;
constexpr int WAIT_MS = 10000;
const char MENU_PROMPT[] = "Your choice? ";
const char ONE_LINE[] = "One line from a small C program.\r\n";

struct startup_run {
  double first_byte_ms = -1;  // start to the first byte read
  double until_ms = -1;       // start to the first time `until` was in the output
  std::string output;         // all of it
  int status = 0;
};

// Reads what is there on `fd` within the time left; false at the end of
// the output or when nothing came in time.
bool read_some(int fd, std::string& output) {
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, WAIT_MS) <= 0) return false;
  char buffer[65536];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  output.append(buffer, size_t(got));
  return true;
}

// Starts `argv` with pipes for its input and output, times the first byte
// and the first appearance of `until`, then closes its input, reads the
// rest and reaps it.
startup_run run_startup(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::string& until) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    perror("pipe2");
    exit(1);
  }
  startup_run run;
  auto start = clock_type::now();
  pid_t pid = bench::spawn(argv, cwd, {.in_fd = in[0], .out_fd = out[1]});
  close(in[0]);
  close(out[1]);
  if (read_some(out[0], run.output)) run.first_byte_ms = ms_since(start);
  while (run.output.find(until) == std::string::npos && read_some(out[0], run.output)) {
  }
  if (run.output.find(until) != std::string::npos) run.until_ms = ms_since(start);
  close(in[1]);  // the end of the caller's input: the door leaves
  while (read_some(out[0], run.output)) {
  }
  close(out[0]);
  run.status = bench::reap(pid, start).status;
  return run;
}

// Empty when the run did what it should; otherwise why not.
std::string check(const startup_run& run, const std::string& expected_prefix, bool whole) {
  if (!bench::exited_zero(run.status)) return "it ended with " + bench::describe_status(run.status);
  if (run.first_byte_ms < 0 || run.until_ms < 0) return "its output did not come";
  if (whole ? run.output != expected_prefix : run.output.find(expected_prefix) == std::string::npos)
    return "its output is not as expected: " + support::escape_bytes(run.output.substr(0, 200));
  return "";
}

void fail_if(const std::string& problem, const char* who) {
  if (problem.empty()) return;
  fprintf(stderr, "%s: %s\n", who, problem.c_str());
  exit(1);
}

}  // namespace

int main() {
  support::scratch_tree tree = support::make_scratch_tree();
  std::vector<std::string> door = {support::door_path(), "../node2/"};
  std::vector<std::string> small = {TOLLDOOR_BUILD_DIR "/one_line"};
  std::vector<double> door_first, door_menu, small_first;
  for (int round = 0; round < ROUNDS; ++round) {
    startup_run d = run_startup(door, tree.door_dir(), MENU_PROMPT);
    fail_if(check(d, "TOLLDOOR", false), "door");
    startup_run c = run_startup(small, tree.door_dir(), ONE_LINE);
    fail_if(check(c, ONE_LINE, true), "one_line");
    door_first.push_back(d.first_byte_ms);
    door_menu.push_back(d.until_ms);
    small_first.push_back(c.first_byte_ms);
  }
  printf("start-up to the first byte of output, pipes; %d rounds, times in ms\n", ROUNDS);
  printf("door, first byte of the menu: best %7.3f, median %7.3f\n", best(door_first),
         median(door_first));
  printf("door, whole menu (prompt):    best %7.3f, median %7.3f\n", best(door_menu),
         median(door_menu));
  printf("one_line (C), its line:       best %7.3f, median %7.3f\n", best(small_first),
         median(small_first));
  printf("ratio door / one_line, first byte (median): %.2f   (goal: at most 1.5)\n",
         median(door_first) / median(small_first));
  return 0;
}
