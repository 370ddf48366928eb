// How fast the door puts a large file on the caller's screen, next to cat
// of the same file, whole process against whole process.
//
// The file is 10 MB of printable text with no line feed (so no automatic
// pause comes) and no attribute codes. Two ways of putting it into a pipe:
//
//   door (I)   the whole door on the sample caller's node showing it as its
//              information file (menu key I, the key from a file): start-up,
//              menu, the file, the pause that finds no more keys, the exit;
//   cat        the whole cat process.
//
// In each case a child process drains the pipe with 64 KiB reads, and one
// run is the time from the start until the drain has read the last byte.
// Both read the file from the page cache (it is read once before timing).
// Each is timed several times, interleaved; best and median are printed.
//
// Before any figure, one untimed run of each has its drain keep every byte
// in a file, which must be what was meant to arrive: the file for cat, and
// for the door its screens with a CR LF and the file in them once. Every
// timed run must then pass as many bytes as its checked run and end with
// exit code 0. A run that does not ends the benchmark with the reason and
// exit code 1. It asserts no times.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/bench_compare.h"
#include "benchmarks/bench_process.h"
#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::best;
using bench::clock_type;
using bench::median;
using bench::ms_since;

constexpr size_t FILE_BYTES = 10 * 1000 * 1000;
constexpr int RUNS = 21;  // the machine's noise is large next to 10 ms

// A child that reads the pipe to its end and reports the byte count on
// `report`; it closes its copy of the write end, so the end comes when the
// writer's goes. With a `keep` path it also writes every byte there (only
// in the untimed runs that check the bytes).
pid_t start_drain(int read_end, int write_end, int report, const std::string& keep) {
  pid_t child = fork();
  if (child == 0) {
    close(write_end);
    static char buffer[65536];
    unsigned long long total = 0;
    FILE* kept = keep.empty() ? nullptr : fopen(keep.c_str(), "wb");
    if (!keep.empty() && !kept) _exit(1);
    for (;;) {
      ssize_t got = read(read_end, buffer, sizeof buffer);
      if (got <= 0) break;
      total += size_t(got);
      if (kept && fwrite(buffer, 1, size_t(got), kept) != size_t(got)) _exit(1);
    }
    if (kept && fclose(kept) != 0) _exit(1);
    if (write(report, &total, sizeof total) != sizeof total) _exit(1);
    _exit(0);
  }
  return child;
}

unsigned long long finish_drain(pid_t drain, int report) {
  unsigned long long total = 0;
  if (read(report, &total, sizeof total) != sizeof total) total = 0;
  int status;
  waitpid(drain, &status, 0);
  return total;
}

struct timed_run {
  double ms;
  unsigned long long bytes;
  int status;  // of the program (0 for show_file)
};

struct pipes {
  int data[2], report[2];
  pipes() {
    if (pipe2(data, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) exit(1);
  }
  ~pipes() {
    close(report[0]);
    close(report[1]);
  }
};

// A whole program with its standard output the pipe.
timed_run time_program(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::string& in_path, const std::string& keep = "") {
  pipes p;
  auto start = clock_type::now();
  pid_t drain = start_drain(p.data[0], p.data[1], p.report[1], keep);
  close(p.data[0]);
  pid_t program = bench::spawn(argv, cwd, {.in_path = in_path, .out_fd = p.data[1]});
  close(p.data[1]);
  unsigned long long bytes = finish_drain(drain, p.report[0]);
  double elapsed = ms_since(start);
  return {elapsed, bytes, bench::reap(program, start).status};
}

void fail(const char* who, const std::string& why) {
  fprintf(stderr, "%s: %s\n", who, why.c_str());
  exit(1);
}

// The untimed run of one contestant whose bytes are all kept: `problem` is
// what is wrong with them (empty when nothing is).
void check_run(const char* who, const timed_run& run, const std::string& problem) {
  if (run.status != 0) fail(who, "it ended with " + bench::describe_status(run.status));
  if (!problem.empty()) fail(who, "the bytes through the pipe are not what was meant: " + problem);
}

std::string shown_once(const std::string& screens, const std::string& shown) {
  size_t at = screens.find(shown);
  if (at == std::string::npos) return "the file is not in the door's screens";
  if (screens.find(shown, at + 1) != std::string::npos) return "the file is there twice";
  return "";
}

struct contestant {
  const char* name;
  std::function<timed_run(const std::string& keep)> time;
  unsigned long long bytes = 0;  // as in its checked run
  std::vector<double> ms = {};
};

}  // namespace

int main() {
  support::scratch_tree tree = support::make_scratch_tree();
  std::string path = tree.path("door/tolldoor.nfo");  // the information file
  std::string keys = tree.path("keys.txt");
  std::string text(FILE_BYTES, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char(' ' + i % 95);  // printable, no LF
  support::write_file(path, text);
  support::write_file(keys, "I");
  support::read_file(path);  // into the page cache

  printf("file: %zu bytes, no line feed\n", text.size());

  std::vector<std::string> door = {support::door_path(), "../node2/"};
  contestant all[] = {
      {"door (key I)",
       [&](const std::string& keep) { return time_program(door, tree.door_dir(), keys, keep); }},
      {"cat",
       [&](const std::string& keep) {
         return time_program({"cat", path}, "", "/dev/null", keep);
       }},
  };
  // The door shows the file after a line feed, sent as CR LF.
  std::string kept = tree.path("kept.bin");
  timed_run run = all[0].time(kept);
  check_run(all[0].name, run, shown_once(support::read_file(kept), "\r\n" + text));
  all[0].bytes = run.bytes;
  run = all[1].time(kept);
  check_run(all[1].name, run, bench::difference(text, support::read_file(kept)));
  all[1].bytes = run.bytes;
  text = std::string();  // not copied into every child
  support::remove_file(kept);

  for (int round = 0; round < RUNS; ++round)
    for (contestant& c : all) {
      timed_run timed = c.time("");
      if (timed.status != 0) fail(c.name, "it ended with " + bench::describe_status(timed.status));
      if (timed.bytes != c.bytes) fail(c.name, "a timed run passed other bytes than its check");
      c.ms.push_back(timed.ms);
    }
  printf("bytes through the pipe, checked: door %llu (its screens, CR LF + file), cat %llu\n",
         all[0].bytes, all[1].bytes);
  printf("%d runs each, times in ms\n", RUNS);
  for (const contestant& c : all)
    printf("%-13s best %8.2f, median %8.2f\n", c.name, best(c.ms), median(c.ms));
  printf("ratio door (key I) / cat (median): %.3f   (goal: at most 1.3)\n",
         median(all[0].ms) / median(all[1].ms));
  return 0;
}
