// The door's fixture for the sysop's commands: a sysop (level 90) on a
// plain terminal, in a scratch directory of the test's own, with ways to
// look at the files the commands leave.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/door/door_fixture.h"

// The pause prompt on a plain terminal, answered and erased.
inline const std::string PAUSE = "[Hit a key] " + [] {
  std::string erase;
  for (int i = 0; i < 12; ++i) erase += "\b \b";
  return erase;
}();

class SysopTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    rt.session.security_level = 90;
    start_terminal(TERM_PLAIN);
  }
  // A file's bytes; empty when it is missing.
  std::string file(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& name) {
    struct stat st;
    return stat((dir + "/" + name).c_str(), &st) == 0;
  }
};
