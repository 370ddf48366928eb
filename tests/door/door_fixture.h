// The runtime fixture plus the door's own state, and a scratch directory
// that is the current directory while a test runs (the door reads its own
// files from there).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "door/settings.h"
#include "door/startup.h"
#include "door/visit_context.h"
#include "tests/fixture/runtime_fixture.h"
#include "tests/support/scratch_dir.h"

class DoorTest : public RuntimeTestOf<visit_context> {
 protected:
  void SetUp() override {
    RuntimeTestOf<visit_context>::SetUp();
    // A test may call SetUp again for a fresh directory; the way back stays
    // the directory the test started in.
    if (previous_dir.empty()) {
      char* here = getcwd(nullptr, 0);
      previous_dir = here;
      std::free(here);
    }
    scratch.emplace("door");
    dir = scratch->root();
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
    rt.error_log.path =
        "TOLLERR.LOG";  // the sysop's error log in the door's directory, as at start-up
  }
  void TearDown() override {
    if (chdir(previous_dir.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previous_dir;
  }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }

  visit_context& context = rt;  // the visit the test runs, as door_start builds it
  std::optional<support::scratch_dir> scratch;
  std::string dir, previous_dir;
};
