// The host double's hang-up against a program that ignores SIGHUP and
// SIGTERM and writes without end: at the host's shortest waits SIGKILL
// comes 8 s after SIGHUP, and nothing the program writes from the hang-up
// on is read.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "tests/support/host_double.h"

namespace {

using namespace support;
using std::chrono::milliseconds;

TEST(HostDouble, SigkillComesEightSecondsAfterSighupAtTheShortestWaits) {
  process_options options;
  options.argv = {"sh", "-c", "trap '' HUP TERM; echo ready; while :; do echo more; done"};
  options.stderr_pipe = true;
  door_process program(options);
  ASSERT_TRUE(program.expect("ready"));
  std::size_t read_before = program.transcript().size();
  host_hangup h = host_double::hang_up(program, SHORTEST_WAITS);
  EXPECT_TRUE(h.needed_sigterm) << describe(h);
  EXPECT_TRUE(h.needed_sigkill) << describe(h);
  EXPECT_EQ(killed_by(SIGKILL), h.status);
  EXPECT_GE(h.took, milliseconds(8000)) << describe(h);
  EXPECT_LT(h.took, milliseconds(8500)) << describe(h);
  EXPECT_EQ(read_before, program.transcript().size()) << "output was read after the hang-up";
}

}  // namespace
