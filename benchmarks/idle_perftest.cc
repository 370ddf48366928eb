// What an idle door costs the machine: the CPU time (user + system) of the
// real door left at its menu for 10 seconds under a pseudo-terminal, next
// to `sleep 10` run and measured the same way in the same run, and to a
// door that quits at once (its start-up and exit alone). The goal is under
// 10 ms of CPU for the 10 idle seconds; the idle door's figure, start-up and
// exit included, is held against it.
//
// Each program's CPU time is what getrusage(RUSAGE_CHILDREN) gains when it
// is reaped. A figure counts only when its program did its whole job: the
// door reached its menu, left on Q and ended with exit code 0, sleep ended
// with 0 after its 10 seconds; otherwise the benchmark ends with the reason
// and exit code 1. Prints figures; asserts nothing.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/harness.h"

namespace {

using namespace support;

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::exit(1);
}

double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

constexpr auto IDLE = std::chrono::seconds(10);

// The door on the sample caller's node, at its menu for `idle`, then Q.
double door_cpu_ms(std::chrono::milliseconds idle) {
  scratch_tree tree = make_scratch_tree();
  double before = children_cpu_ms();
  {
    door_process door(door_options(tree, "../node2/"));
    if (!door.expect("Your choice? ")) fail("the door did not reach its menu");
    std::this_thread::sleep_for(idle);
    door.send("Q");
    if (door.wait_exit() != exited_with(0)) fail("the door did not end with exit code 0 on Q");
  }
  return children_cpu_ms() - before;
}

double sleep_cpu_ms() {
  double before = children_cpu_ms();
  auto start = std::chrono::steady_clock::now();
  {
    door_process sleeper({.argv = {"sleep", "10"}});
    if (sleeper.wait_exit(IDLE + std::chrono::seconds(5)) != exited_with(0))
      fail("sleep 10 did not end with exit code 0");
  }
  if (std::chrono::steady_clock::now() - start < IDLE) fail("sleep 10 ended early");
  return children_cpu_ms() - before;
}

}  // namespace

int main() {
  std::printf("CPU time (user + system) under a pseudo-terminal:\n");
  std::fflush(stdout);
  double quick = door_cpu_ms(std::chrono::milliseconds(0));
  std::printf("  door, Q at once (start-up and exit) : %8.3f ms\n", quick);
  std::fflush(stdout);
  double idle = door_cpu_ms(IDLE);
  std::printf("  door idle at its menu for 10 s      : %8.3f ms\n", idle);
  std::fflush(stdout);
  double sleeping = sleep_cpu_ms();
  std::printf("  sleep 10                            : %8.3f ms\n", sleeping);
  // The idle door's figure holds its start-up and exit too, so it bounds
  // the cost of the 10 idle seconds from above.
  std::printf("goal: the idle door under 10 ms (%s)\n", idle < 10.0 ? "met" : "missed");
  return 0;
}
