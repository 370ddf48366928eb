// One redemption against a list of 1,000,000 codes, timed against the shell
// way of taking one line out of a file,
//   grep -v -i -x -F CODE list > tmp && mv tmp list
// on the same list in the same run. The door's rewrite also takes the
// list's lock, keeps a backup and flushes the new list and its directory to
// disk, which the shell way does not. Prints the figures; asserts nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/bench_timing.h"
#include "door/code_list.h"
#include "tests/support/files.h"

namespace {

constexpr int CODES = 1000000;
constexpr int ROUNDS = 7;

std::string make_list(std::vector<std::string>& codes) {
  std::mt19937 random(1994);
  const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string bytes;
  bytes.reserve(size_t(CODES) * 9);
  for (int i = 0; i < CODES; ++i) {
    std::string code;
    for (int k = 0; k < 7; ++k) code.push_back(alphabet[random() % 32]);
    codes.push_back(code);
    bytes += code;
    bytes += "\r\n";
  }
  return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

using bench::median;

int main() {
  char pattern[] = "/tmp/tolldoor-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);

  std::vector<std::string> codes;
  std::string list = make_list(codes);
  std::vector<double> door_times, shell_times;
  for (int round = 0; round < ROUNDS; ++round) {
    // A code from the last part of the list, different each round.
    const std::string& code = codes[size_t(CODES) - 1 - size_t(round) * 1000];
    std::string lower = code;
    for (char& c : lower) c = char(tolower(c));

    // Each timed step starts with nothing left to write back: a flush in
    // the door must not pay for the files the benchmark itself just wrote.
    support::write_file(code_list_10.list_file, list);
    sync();
    auto start = std::chrono::steady_clock::now();
    take_result taken = take_code(code_list_10, lower);
    door_times.push_back(seconds_since(start));
    if (taken.outcome != TAKE_SOLD) {
      fprintf(stderr, "the door did not sell %s\n", code.c_str());
      return 1;
    }

    support::write_file("shell.dat", list);
    sync();
    std::string command = "grep -v -i -x -F " + code + " shell.dat > shell.tmp && mv shell.tmp shell.dat";
    start = std::chrono::steady_clock::now();
    int status = system(command.c_str());
    shell_times.push_back(seconds_since(start));
    if (status != 0) {
      fprintf(stderr, "the shell command failed\n");
      return 1;
    }
  }
  double door = median(door_times), shell = median(shell_times);
  printf("list of %d codes (%zu bytes), median of %d rounds\n", CODES, list.size(), ROUNDS);
  printf("door redemption (lock, read, rewrite, backup, fsync, rename): %.1f ms\n", door * 1000);
  printf("grep -v -i -x -F + mv:                                        %.1f ms\n", shell * 1000);
  printf("ratio door / shell: %.2f (goal: at most 0.75)\n", door / shell);

  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
