// The door's temporary files and MODUSER.DAT against links put in their
// place: the door never writes through a link to the file it points to,
// and the files it replaces are plain files afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/sysop_session.h"

namespace {

using namespace support;

// A caller on node 2 buys level 1 with the sample's first $10 code.
void buy(const scratch_tree& tree) {
  sysop::session s(tree, io_mode::pty, 2);
  s.door.send("186U5ZLB\r");
  EXPECT_TRUE(s.door.expect("Your choice? ")) << escape_bytes(s.door.transcript());
  s.door.send("1\r");
  EXPECT_TRUE(s.door.expect("Enjoy the board!")) << escape_bytes(s.door.transcript());
  s.door.send(" ");
  EXPECT_TRUE(s.door.expect("Your choice? "));
  s.door.send("Q");
  s.door.wait_exit();
}

// The sysop switches the $25 offer off in the settings editor.
void edit_settings(const scratch_tree& tree) {
  sysop::session s(tree);
  s.command("!", "1\r0\r25\r25\r\r\r\r0\r");
  s.quit();
}

struct link_case {
  const char* name;
  const char* link;      // the link's place, in the tree
  const char* replaced;  // the file the door replaces, in the tree; a plain file afterwards
  std::function<void(const scratch_tree&)> run;
  const char* shows;  // a text the replaced file holds afterwards
};

TEST(PrivateFiles, LinksAreNeverWrittenThrough) {
  const link_case cases[] = {
      {"the list's temporary file", "door/1000zuzi.tmp", "door/1000zuzi.dat", buy, "XVSXVCX"},
      {"the settings editor's temporary file", "door/TDCFG001.TMP", "door/TOLLDOOR.CFG",
       edit_settings, "1\r\r\n0\r\r\n25\r\r\n"},
      {"MODUSER.DAT", "node2/MODUSER.DAT", "node2/MODUSER.DAT", buy,
       "\r\r\n50\r\r\n\r\r\nAB\r\r\n"},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_tree tree = sysop::plain_tree();
    std::string victim = tree.path("victim");
    write_file(victim, "the sysop's own file\r\n");
    std::filesystem::create_symlink(victim, tree.path(c.link));
    c.run(tree);
    EXPECT_BYTES_EQ("the sysop's own file\r\n", read_file(victim));
    EXPECT_FALSE(std::filesystem::is_symlink(tree.path(c.replaced)));
    EXPECT_BYTES_CONTAIN(read_file(tree.path(c.replaced)), c.shows);
  }
}

}  // namespace
