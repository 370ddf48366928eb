// The sysop's error log (TOLLERR.LOG in the door's directory) as the
// end-to-end tests read it: each line's date and time is checked against
// the clock read before and after the run, the rest compared exactly.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace errlog {

// The log's entries: each line without its "MM-DD-YYYY HH:MM:SS " and its
// CR LF. A line that does not end CR LF, or whose time is not a second
// between `before` and `after`, stays whole and so fails any comparison.
inline std::vector<std::string> entries(const std::string& door_dir, time_t before, time_t after) {
  std::string bytes = support::read_file(door_dir + "/TOLLERR.LOG");
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(bytes.substr(at));
      break;
    }
    std::string line = bytes.substr(at, end - at);
    at = end + 2;
    bool timed = false;
    for (time_t t = before; t <= after && !timed; ++t) {
      tm m;
      localtime_r(&t, &m);
      char stamp[80];
      snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d ", m.tm_mon + 1, m.tm_mday,
               m.tm_year + 1900, m.tm_hour, m.tm_min, m.tm_sec);
      timed = line.rfind(stamp, 0) == 0;
    }
    out.push_back(timed ? line.substr(20) : line);
  }
  return out;
}

}  // namespace errlog
