// The sysop's commands are a sysop's only: below level 90 they do nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/sysop_session.h"

namespace {

using namespace support;

// A caller at level 89 is no sysop: each sysop key draws the menu again at
// once, shows nothing else and changes no file.
TEST(SysopLevel, EverySysopCommandDoesNothingAtLevel89) {
  scratch_tree tree = sysop::plain_tree();
  replace_line(tree.node_dir(1) + "/xtrn.dat", XTRN_LEVEL, "89");
  write_file(tree.door_dir() + "/SID00001.TAB", "NEW0001\r\n");
  write_file(tree.door_dir() + "/tolldoor.log", "x $01.00\r\r\n");
  auto before = snapshot_dir(tree.door_dir());
  sysop::session s(tree);
  for (const char* key : {"!", "@", "#", "*", "(", ")", "[", "]", "{", "}"}) {
    SCOPED_TRACE(key);
    sysop::screen out = s.command(key);
    EXPECT_BYTES_EQ(std::string(key) + "\r\n", out.shown);
    EXPECT_BYTES_EQ(sysop::menu({}), out.menu);
  }
  s.quit();
  EXPECT_EQ(before, snapshot_dir(tree.door_dir()));
}

}  // namespace
