// Code-set import (keys @ and #) from outside: the exact bytes the lists
// receive, the ID file deleted afterwards, the error texts, and the path
// kept from one import to the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/error_log_lines.h"
#include "tests/e2e/sysop_session.h"
#include "tests/support/small_disk.h"

namespace {

using namespace support;

std::string prompt(const char* price) {
  return std::string("Enter complete path and name of the ") + price +
         " subscription ID file (SID#####.TAB).\r\r\n";
}

// The three lines for an ID file that cannot be opened, and the pause.
std::string open_error(const char* number, const std::string& path) {
  return std::string("\r\r\nFATAL ERROR #") + number + " - Can Not Open " + path + "\r\r\n" +
         "\r\r\nTo Fix This: Make sure you specified the correct path and that" +
         "\r\r\n             new tab's number file is really there\r\r\n" + sysop::pause();
}

struct import_case {
  const char* name;
  const char* key;
  const char* list;
  std::string id_file;
  std::string appended;  // what the list gains
};

TEST(SysopImport, AppendsTheIdFileAndDeletesIt) {
  const import_case cases[] = {
      {"$10, LF line ends", "@", "1000zuzi.dat", "NEW0001\nNEW0002\n", "NEW0001\r\nNEW0002\r\n"},
      {"$25, CR LF line ends", "#", "2500zuzi.dat", "NEW0001\r\nNEW0002\r\n",
       "NEW0001\r\nNEW0002\r\n"},
      // Blank lines go in as they are; a redemption drops them later.
      {"$10, a blank line", "@", "1000zuzi.dat", "NEW0001\r\n\r\nNEW0002\r\n",
       "NEW0001\r\n\r\nNEW0002\r\n"},
  };
  for (const import_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_tree tree = sysop::plain_tree();
    std::string list = tree.door_dir() + "/" + c.list;
    std::string old_list = read_file(list);
    write_file(tree.door_dir() + "/SID12345.TAB", c.id_file);
    sysop::session s(tree);
    sysop::screen out = s.command(c.key, "SID12345.TAB\r ");
    const char* price = c.key[0] == '@' ? "$10" : "$25";
    EXPECT_BYTES_EQ(std::string(c.key) + "\r\n" + prompt(price) + "SID12345.TAB\r\r\n" +
                        "\r\r\nFinished Importing New " + price + " IDs\r\r\n" + sysop::pause(),
                    out.shown);
    EXPECT_BYTES_EQ(old_list + c.appended, read_file(list));
    EXPECT_FALSE(file_exists(tree.door_dir() + "/SID12345.TAB"));
    s.quit();
  }
}

// Each ID file lacks a final line end. Copied literally, the first code of
// the second file would continue the last line of the first one.
TEST(SysopImport, TwoIdFilesWithoutFinalLineEndsKeepEveryCodeOnItsOwnLine) {
  scratch_tree tree = sysop::plain_tree();
  std::string list = tree.door_dir() + "/1000zuzi.dat";
  std::string old_list = read_file(list);
  write_file(tree.door_dir() + "/SID00001.TAB", "AAA0001\r\nAAA0002");
  write_file(tree.door_dir() + "/SID00002.TAB", "BBB0001\nBBB0002");
  sysop::session s(tree);
  s.command("@", "SID00001.TAB\r ");
  // The offered path is the first one: Ctrl-X clears it.
  s.command("@", "\x18SID00002.TAB\r ");
  EXPECT_BYTES_EQ(old_list + "AAA0001\r\nAAA0002\r\nBBB0001\r\nBBB0002", read_file(list));
  s.quit();
}

TEST(SysopImport, MissingIdFileShowsError006Or007) {
  for (const char* key : {"@", "#"}) {
    SCOPED_TRACE(key);
    scratch_tree tree = sysop::plain_tree();
    auto before = snapshot_dir(tree.door_dir());
    time_t start = wall_now();
    sysop::session s(tree);
    sysop::screen out = s.command(key, "SID99999.TAB\r ");
    bool ten = key[0] == '@';
    EXPECT_BYTES_EQ(std::string(key) + "\r\n" + prompt(ten ? "$10" : "$25") + "SID99999.TAB\r\r\n" +
                        open_error(ten ? "006" : "007", "SID99999.TAB"),
                    out.shown);
    EXPECT_BYTES_EQ(sysop::menu(), out.menu);  // the door goes on
    s.quit();
    // Nothing changed but the sysop's error log, which says why.
    EXPECT_EQ(std::vector<std::string>{"node 1 #0001 THE SYSOP: Import of SID99999.TAB refused: "
                                       "the "
                                       "ID file cannot be opened: No such file or directory"},
              errlog::entries(tree.door_dir(), start, wall_now()));
    auto after = snapshot_dir(tree.door_dir());
    after.erase("TOLLERR.LOG");
    EXPECT_EQ(before, after);
  }
}

// The $25 import offers the path of the $10 one; Enter takes it. That file
// was deleted by the first import, so the second one fails.
TEST(SysopImport, SecondImportOffersTheFirstPath) {
  scratch_tree tree = sysop::plain_tree();
  write_file(tree.door_dir() + "/SID00001.TAB", "NEW0001\r\n");
  std::string list_25 = read_file(tree.door_dir() + "/2500zuzi.dat");
  sysop::session s(tree);
  s.command("@", "SID00001.TAB\r ");
  sysop::screen out = s.command("#", "\r ");
  EXPECT_BYTES_EQ("#\r\n" + prompt("$25") + "SID00001.TAB\r\r\n" +
                      open_error("007", "SID00001.TAB"),
                  out.shown);
  EXPECT_BYTES_EQ(list_25, read_file(tree.door_dir() + "/2500zuzi.dat"));
  s.quit();
}

TEST(SysopImport, EmptyIdFileAppendsNothingAndIsDeleted) {
  scratch_tree tree = sysop::plain_tree();
  std::string list = tree.door_dir() + "/1000zuzi.dat";
  std::string old_list = read_file(list);
  write_file(tree.door_dir() + "/SID00001.TAB", "");
  sysop::session s(tree);
  EXPECT_BYTES_CONTAIN(s.command("@", "SID00001.TAB\r ").shown, "Finished Importing New $10 IDs");
  EXPECT_BYTES_EQ(old_list, read_file(list));
  EXPECT_FALSE(file_exists(tree.door_dir() + "/SID00001.TAB"));
  s.quit();
}

// A path elsewhere, typed with trailing blanks.
TEST(SysopImport, PathInAnotherDirectoryWithTrailingBlanks) {
  scratch_tree tree = sysop::plain_tree();
  std::string list = tree.door_dir() + "/2500zuzi.dat";
  std::string old_list = read_file(list);
  std::string id_file = tree.data_dir() + "/SID00042.TAB";
  write_file(id_file, "NEW0042\r\n");
  sysop::session s(tree);
  s.command("#", id_file + "  \r ");
  EXPECT_BYTES_EQ(old_list + "NEW0042\r\n", read_file(list));
  EXPECT_FALSE(file_exists(id_file));
  s.quit();
}

// The disk fills up half-way through an import: nothing of the ID file may
// go in, or the ID file, kept for the next try, would put those codes in
// twice; and the list must not end in a torn line.
TEST(SysopImport, FullDiskImportsNothingAndKeepsTheIdFile) {
  scratch_tree tree = sysop::plain_tree();
  std::string door = tree.door_dir();
  // The door's directory on a small disk of its own, its files kept.
  std::filesystem::copy(door, tree.path("door.copy"), std::filesystem::copy_options::recursive);
  small_disk disk(door, 1 << 20);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::filesystem::copy(tree.path("door.copy"), door, std::filesystem::copy_options::recursive);
  std::string list, id_file;
  for (int i = 0; i < 2000; ++i) {
    list += "OLD" + std::to_string(1000 + i) + "\r\n";
    id_file += "NEW" + std::to_string(1000 + i) + "\r\n";
  }
  write_file(door + "/1000zuzi.dat", list);
  std::string id_path = tree.path("SID00001.TAB");  // on the ordinary disk
  write_file(id_path, id_file);
  // Room for a part of the codes, not for all of them.
  write_file(door + "/room", std::string(8192, 'x'));
  disk.fill();
  std::filesystem::remove(door + "/room");

  sysop::session s(tree);
  EXPECT_BYTES_CONTAIN(as_one_line(s.command("@", id_path + "\r ").shown),
                       " Error writing 1000ZUZI.DAT. Nothing was imported; " + id_path +
                           " is kept. ");
  EXPECT_BYTES_EQ(list, read_file(door + "/1000zuzi.dat"));
  EXPECT_BYTES_EQ(id_file, read_file(id_path));
  for (const auto& entry : std::filesystem::directory_iterator(door))
    EXPECT_NE(0u, entry.path().filename().string().rfind("1000zuzi.tmp", 0))
        << entry.path() << " is left";
  s.quit();
}

}  // namespace
