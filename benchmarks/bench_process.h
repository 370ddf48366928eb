// Running a whole program the way the benchmarks time it: started with
// posix_spawn (no copy of the benchmark's own large memory, so a big list
// held here does not slow the start of what is timed), standard input and
// output taken from files or descriptors. One run is the wall time from
// just before the start to just after the reap.
//
// Peak memory is measured apart, through the small peak_memory launcher
// (see peak_memory.c for why a figure taken here would be wrong).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/bench_timing.h"

extern char** environ;

namespace bench {

// Where the child's standard input and output come from and go to. A
// descriptor (>= 0) wins over the path beside it.
struct child_io {
  std::string in_path = "/dev/null";
  std::string out_path = "/dev/null";
  int in_fd = -1;
  int out_fd = -1;
};

inline bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

struct finished_run {
  double ms = 0;   // start to reap
  int status = 0;  // as waitpid reports it
  bool exited_zero() const { return bench::exited_zero(status); }
};

inline std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Starts argv[0] (looked up in PATH when it has no slash) in `cwd`. Ends the
// benchmark when the program cannot be started: no figure would mean
// anything then.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd,
                   const child_io& io) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (io.in_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, io.in_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, io.in_path.c_str(), O_RDONLY, 0);
  if (io.out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, io.out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, io.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    fprintf(stderr, "cannot start %s (error %d)\n", args[0], error);
    exit(1);
  }
  return pid;
}

inline finished_run reap(pid_t pid, clock_type::time_point start) {
  finished_run run;
  if (waitpid(pid, &run.status, 0) != pid) {
    perror("waitpid");
    exit(1);
  }
  run.ms = ms_since(start);
  return run;
}

// One whole run of a program to its end.
inline finished_run run_measured(const std::vector<std::string>& argv, const std::string& cwd,
                                 const child_io& io = {}) {
  auto start = clock_type::now();
  pid_t pid = spawn(argv, cwd, io);
  return reap(pid, start);
}

struct memory_run {
  long peak_kb = 0;  // the program's maximum resident set size, KiB
  int status = 0;    // its wait status
};

// One whole run of a program under the peak_memory launcher; untimed.
// `report_path` is a scratch file for the launcher's answer.
inline memory_run run_for_memory(std::vector<std::string> argv, const std::string& cwd,
                                 const child_io& io, const std::string& report_path) {
  argv.insert(argv.begin(), {TOLLDOOR_BUILD_DIR "/peak_memory", report_path});
  finished_run launcher = run_measured(argv, cwd, io);
  memory_run run;
  std::ifstream report(report_path);
  if (!launcher.exited_zero() || !(report >> run.peak_kb >> run.status)) {
    fprintf(stderr, "peak_memory gave no figure for %s (%s)\n", argv[2].c_str(),
            describe_status(launcher.status).c_str());
    exit(1);
  }
  return run;
}

}  // namespace bench
