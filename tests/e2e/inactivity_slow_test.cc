// The door's own inactivity clock, waited out for real (two minutes): five
// bells after a minute without a key, the door's end after two.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/screens.h"
#include "tests/support/harness.h"

namespace {

using namespace support;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

TEST(Inactivity, WarnsAfterAMinuteAndEndsAfterTwo) {
  scratch_tree tree = make_scratch_tree();
  door_process door(door_options(tree, "../node2/"));
  ASSERT_TRUE(door.expect("Your choice? "));
  clock_type::time_point start = clock_type::now();

  ASSERT_TRUE(door.expect("\a\a\a\a\a", std::chrono::seconds(75)));
  EXPECT_GE(seconds_since(start), 59.0);
  EXPECT_LE(seconds_since(start), 65.0);

  ASSERT_TRUE(door.expect("\r\r\nInactive too long.\r\r\n", std::chrono::seconds(75)));
  EXPECT_GE(seconds_since(start), 119.0);
  EXPECT_LE(seconds_since(start), 125.0);
  EXPECT_EQ(exited_with(0), door.wait_exit());
  EXPECT_BYTES_EQ(screens::menu_screen(screens::terminal::colour, {}) +
                      "\a\a\a\a\a\r\r\nInactive too long.\r\r\n",
                  door.transcript());
}

}  // namespace
