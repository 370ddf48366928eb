// How fast show_file puts a large file on the caller's screen, next to cat
// of the same file.
//
// The file is 10 MB of printable text with no line feed (so no automatic
// pause comes) and no attribute codes. show_file runs in this process with
// its standard output turned into a pipe; cat runs as a child with its
// standard output the same kind of pipe. In both cases a child process
// drains the pipe with 64 KiB reads, and one run is the time from the start
// until the drain has read the last byte and ended. Both read the file from
// the page cache (it is read once before timing). Each is timed several
// times, interleaved; the best and the median are printed with their
// ratio.
//
// Before any figure, one untimed run of each has its drain keep every byte
// in a file, which must be exactly what was meant to arrive: the file for
// cat, a CR LF and the file for show_file. Every timed run must then pass
// the same number of bytes. A run that does not ends the benchmark with the
// reason and exit code 1. It asserts no times.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/file_display.h"
#include "runtime/keys.h"
#include "runtime/output.h"
#include "runtime/session.h"
#include "benchmarks/bench_compare.h"
#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::best;
using bench::clock_type;
using bench::median;
using bench::ms_since;

constexpr size_t FILE_BYTES = 10 * 1000 * 1000;
constexpr int RUNS = 7;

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
  int status;
  waitpid(drain, &status, 0);
  unsigned long long total = 0;
  if (read(report, &total, sizeof total) != sizeof total) total = 0;
  return total;
}

struct timed_run {
  double ms;
  unsigned long long bytes;
};

timed_run time_show_file(const std::string& path, const std::string& keep = "") {
  int data[2], report[2];
  if (pipe(data) != 0 || pipe(report) != 0) exit(1);
  auto start = clock_type::now();
  pid_t drain = start_drain(data[0], data[1], report[1], keep);
  close(data[0]);
  int saved_stdout = dup(1);
  dup2(data[1], 1);
  close(data[1]);
  std::string shown = path;
  show_file(shown);
  out_flush();
  dup2(saved_stdout, 1);  // the last write end goes: the drain sees the end
  close(saved_stdout);
  unsigned long long bytes = finish_drain(drain, report[0]);
  double elapsed = ms_since(start);
  close(report[0]);
  close(report[1]);
  return {elapsed, bytes};
}

timed_run time_cat(const std::string& path, const std::string& keep = "") {
  int data[2], report[2];
  if (pipe(data) != 0 || pipe(report) != 0) exit(1);
  auto start = clock_type::now();
  pid_t drain = start_drain(data[0], data[1], report[1], keep);
  close(data[0]);
  pid_t cat = fork();
  if (cat == 0) {
    dup2(data[1], 1);
    close(data[1]);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(data[1]);
  int status;
  waitpid(cat, &status, 0);
  unsigned long long bytes = finish_drain(drain, report[0]);
  double elapsed = ms_since(start);
  close(report[0]);
  close(report[1]);
  return {elapsed, bytes};
}

void fail(const char* who, const std::string& why) {
  fprintf(stderr, "%s: %s\n", who, why.c_str());
  exit(1);
}

// The untimed run of one contestant whose bytes are all kept and compared.
void check_bytes(const char* who, timed_run run, const std::string& kept,
                 const std::string& expected) {
  std::string problem = bench::difference(expected, support::read_file(kept));
  if (!problem.empty()) fail(who, "the bytes through the pipe are not what was meant: " + problem);
  if (run.bytes != expected.size()) fail(who, "the drain counted other bytes than it kept");
}

}  // namespace

int main() {
  support::scratch_tree tree = support::make_scratch_tree();
  std::string path = tree.path("door/BIG.TXT");
  std::string text(FILE_BYTES, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char(' ' + i % 95);  // printable, no LF
  support::write_file(path, text);
  size_t file_bytes = text.size();
  support::read_file(path);  // into the page cache

  session_reset();
  output_reset();
  keys_reset();
  session.terminal_flags = term_ansi | term_color;
  session.screen_rows = 24;
  printf("file: %zu bytes, no line feed\n", file_bytes);

  // show_file writes a CR LF before the file.
  std::string kept = tree.path("kept.bin");
  check_bytes("show_file", time_show_file(path, kept), kept, "\r\n" + text);
  check_bytes("cat", time_cat(path, kept), kept, text);
  text = std::string();  // not copied into every child
  support::remove_file(kept);

  std::vector<double> door_ms, cat_ms;
  for (int run = 0; run < RUNS; ++run) {
    timed_run door = time_show_file(path);
    timed_run cat = time_cat(path);
    if (door.bytes != file_bytes + 2) fail("show_file", "a timed run passed other bytes");
    if (cat.bytes != file_bytes) fail("cat", "a timed run passed other bytes");
    door_ms.push_back(door.ms);
    cat_ms.push_back(cat.ms);
  }
  printf("bytes through the pipe, checked: show_file %zu (CR LF + file), cat %zu\n",
         file_bytes + 2, file_bytes);
  printf("show_file: best %8.2f ms, median %8.2f ms\n", best(door_ms), median(door_ms));
  printf("cat:       best %8.2f ms, median %8.2f ms\n", best(cat_ms), median(cat_ms));
  printf("ratio show_file / cat (best):   %.3f\n", best(door_ms) / best(cat_ms));
  printf("ratio show_file / cat (median): %.3f   (goal: at most 1.3)\n",
         median(door_ms) / median(cat_ms));
  return 0;
}
