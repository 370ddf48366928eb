// A sale on a disk that is really full: the whole BBS tree (the door's
// directory, the nodes, the host's data) on a small tmpfs of its own, filled
// up to 1, 2, ... 8 free pages, so that the list's rewrite, MODUSER.DAT,
// the put-back, the logs and the telegram each meet the end of the room in
// one of the runs. The caller types his code and chooses a level as usual.
// Whatever the door manages, no code may be lost or doubled: not while the
// disk is still full, and not once room is made and the next door has run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/e2e/sweep_world.h"
#include "tests/support/small_disk.h"

namespace {

using namespace sweep;

constexpr size_t PAGE = 4096;  // tmpfs gives out its room a page at a time
constexpr size_t DISK = size_t(1) << 20;

// Fills the disk, then gives back `pages` of the filler's pages.
void leave_free_pages(const small_disk& disk, size_t pages) {
  size_t taken = disk.fill();
  ASSERT_GT(taken, pages * PAGE);
  size_t used = (taken + PAGE - 1) / PAGE;
  ASSERT_EQ(0, truncate((disk.path + "/.filler").c_str(), off_t((used - pages) * PAGE)));
  struct statvfs room;
  ASSERT_EQ(0, statvfs(disk.path.c_str(), &room));
  ASSERT_EQ(pages, size_t(room.f_bavail) * room.f_frsize / PAGE);
}

void expect_every_code_once(const placement& p, const char* when) {
  EXPECT_EQ(0, p.lost()) << when << ": " << p.describe();
  EXPECT_EQ(0, p.doubled()) << when << ": " << p.describe();
  EXPECT_FALSE(p.grant_mismatch()) << when << ": " << p.describe();
  EXPECT_TRUE(p.corrupt.empty()) << when << ": " << p.describe();
}

TEST(FullDiskSweep, ASaleLosesNoCodeWithOneToEightPagesFree) {
  for (size_t pages = 1; pages <= 8; ++pages) {
    SCOPED_TRACE(std::to_string(pages) + " free pages");
    scratch_dir dir("full-disk");
    small_disk disk(dir.path("disk"), DISK);
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    bbs tree{disk.path};
    lay_out_tree(tree);
    leave_free_pages(disk, pages);
    if (HasFatalFailure()) return;

    op_result ran = run_operation(tree, sale());
    EXPECT_FALSE(ran.hung) << escape_bytes(ran.shown);
    expect_every_code_once(look(tree, sale()), "the disk still full");

    remove_file(disk.path + "/.filler");
    EXPECT_EQ("", run_next(tree, sale()));
    expect_every_code_once(look(tree, sale()), "after the next door");
  }
}

}  // namespace
