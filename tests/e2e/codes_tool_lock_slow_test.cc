// tolldoor-codes when another program keeps a list's lock past the tool's
// patience (30 seconds): it says it waits, then, on a line of its own, why
// nothing was done, and changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/harness.h"

namespace {

using namespace support;

TEST(CodesToolLock, ListLockedPastItsPatienceIsToldOnALineOfItsOwn) {
  scratch_tree tree = make_scratch_tree();
  const std::string list = read_file(tree.door_dir() + "/1000zuzi.dat");
  int fd = open((tree.door_dir() + "/1000zuzi.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &lock));
  process_options options;
  options.argv = {codes_path(), "add", "-p", "10", "NEW0001"};
  options.cwd = tree.door_dir();
  options.mode = io_mode::pipes;
  run_result run = run_program(options, {}, std::chrono::milliseconds{60000});
  close(fd);
  EXPECT_EQ(exited_with(1), run.status);
  EXPECT_BYTES_EQ("", run.out);
  EXPECT_BYTES_EQ(
      "\nOne moment, the $10 code list is in use...\n"
      "tolldoor-codes: 1000zuzi.lck: the $10 code list was in use by another program "
      "for 30 seconds; nothing was added\n",
      run.err);
  EXPECT_BYTES_EQ(list, read_file(tree.door_dir() + "/1000zuzi.dat"));
}

}  // namespace
