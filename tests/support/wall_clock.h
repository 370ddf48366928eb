// The wall clock's second as the door reads it, for the tests that check
// the times the door writes. time() reads a coarser clock that may be a
// tick behind this one: a window closed with time() could end a second
// before a stamp the door has just written.
#pragma once

#include <ctime>

namespace support {

inline time_t wall_now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

}  // namespace support
