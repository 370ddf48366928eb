#include "runtime/text_file.h"

#include <filesystem>

#include "runtime/open_file.h"
#include "store/locked_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> pieces(const std::string& bytes, size_t max_chars) {
    write("in.txt", bytes);
    text_reader reader;
    EXPECT_TRUE(text_open(reader, dir + "/in.txt", DISCARD_ERROR));
    std::vector<std::string> out;
    std::string piece;
    while (text_read_piece(reader, piece, max_chars)) out.push_back(piece);
    return out;
  }

  support::scratch_dir scratch{"files"};
  std::string dir = scratch.root();
};

TEST_F(FilesTest, ReadingDropsCarriageReturnsAndStopsAtCtrlZ) {
  using v = std::vector<std::string>;
  EXPECT_EQ((v{"AB\n", "CD\n", "EF\n", "G"}), pieces("AB\nCD\r\nEF\r\r\nG", 79));
  EXPECT_EQ((v{"AB\n"}), pieces("AB\n\x1a"
                                "CD\n",
                                79));
  // A piece ends after its maximum; the rest of the line is the next piece.
  EXPECT_EQ((v{"ABC", "DE\n"}), pieces("ABCDE\n", 3));
  // Carriage returns do not count toward the maximum.
  EXPECT_EQ((v{"A\n"}), pieces("A\r\r\n", 2));
  EXPECT_EQ((v{}), pieces("", 79));
}

TEST_F(FilesTest, WritingTurnsLineFeedsIntoCrLf) {
  text_writer writer;
  ASSERT_TRUE(text_create(writer, dir + "/out.txt", DISCARD_ERROR));
  text_write(writer, "ABC1234\r\nx\n");
  EXPECT_TRUE(text_finish(writer, true, DISCARD_ERROR));
  EXPECT_EQ("ABC1234\r\r\nx\r\n", read("out.txt"));

  EXPECT_TRUE(text_append(dir + "/out.txt", "more\r\n", APPEND_LOCK_WAIT_MS, false, DISCARD_ERROR));
  EXPECT_EQ("ABC1234\r\r\nx\r\nmore\r\r\n", read("out.txt"));
}

// A log whose last line was cut short by an append that failed and could
// not be taken off again: the door's logs get the broken line cut off
// before the next line, so no line is glued to it; other files (the host's
// telegrams, written by others too) are appended to as they are.
TEST_F(FilesTest, LineCutShortIsCutOffBeforeTheNextOne) {
  const std::string whole = "03-15-1994 14:05 #0012 JOHN DOE\r\r\n";
  const struct {
    const char* name;
    std::string before;
    bool cut_broken_line;
    std::string after;
  } cases[] = {
      {"a broken last line goes", whole + "03-15-1994 14", true, whole + "next\r\r\n"},
      {"a file of one broken line", "03-15", true, "next\r\r\n"},
      {"whole lines stay", whole, true, whole + "next\r\r\n"},
      {"empty", "", true, "next\r\r\n"},
      {"not a log of the door's: kept as it is", whole + "03-15", false, whole + "03-15next\r\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("log.txt", c.before);
    EXPECT_TRUE(text_append(dir + "/log.txt", "next\r\n", APPEND_LOCK_WAIT_MS, c.cut_broken_line,
                            DISCARD_ERROR));
    EXPECT_EQ(c.after, read("log.txt"));
  }
}

TEST_F(FilesTest, NamesMatchWithoutRegardToCase) {
  mkdir((dir + "/data").c_str(), 0755);
  mkdir((dir + "/data/user").c_str(), 0755);
  write("data/user/name.dat", "x");
  EXPECT_EQ(dir + "/data/user/name.dat", plat_resolve_path(dir + "\\DATA\\USER\\NAME.DAT"));
  // A new file in an existing directory keeps the spelling given.
  EXPECT_EQ(dir + "/data/MSGS", plat_resolve_path(dir + "/DATA/MSGS"));
  EXPECT_TRUE(plat_file_exists(dir + "/Data/User/Name.Dat"));

  // An existing file is written under its own spelling, not a second name.
  EXPECT_TRUE(
      text_append(dir + "/DATA/USER/NAME.DAT", "y", APPEND_LOCK_WAIT_MS, false, DISCARD_ERROR));
  EXPECT_EQ("xy", read("data/user/name.dat"));
}

// A path in the door's spelling finds the file in every layout of letter
// case on disk: the all-lower-case one (the host's) in one call, the
// others through the directories' names; and once found, the directories
// on the way are known for the next file in them.
TEST_F(FilesTest, NamesFoundInEveryLayoutOfLetterCase) {
  const char* layouts[][2] = {
      // the file, and another file beside it
      {"board/data/user/name.dat", "board/data/msgs/0001.msg"},
      {"Board/data/user/name.dat", "Board/data/msgs/0001.msg"},
      {"Board/DATA/User/Name.Dat", "Board/DATA/MSGS/0001.MSG"},
      {"board/Data/USER/NAME.DAT", "board/Data/msgs/0001.msg"},
  };
  int n = 0;
  for (const auto& [file, other] : layouts) {
    SCOPED_TRACE(file);
    std::string root = dir + "/" + std::to_string(n++) + "/";
    for (const char* name : {file, other}) {
      std::filesystem::create_directories(std::filesystem::path(root + name).parent_path());
      std::ofstream(root + name, std::ios::binary) << name;
    }
    // The scratch directory's own name has capitals: found once, as the
    // door's directories are, it is no part of the lower-case guess.
    EXPECT_FALSE(plat_file_exists(root + "NONE"));
    int fd = plat_open(root + "Board/DATA/USER/NAME.DAT", PLAT_READ, PLAT_DENY_NONE, nullptr);
    ASSERT_GE(fd, 0);
    std::string bytes;
    EXPECT_TRUE(read_all(fd, bytes, DISCARD_ERROR));
    plat_close(fd);
    EXPECT_EQ(file, bytes);
    EXPECT_EQ(root + other, plat_resolve_path(root + "Board/DATA/MSGS/0001.MSG"));
    EXPECT_TRUE(plat_file_exists(root + "BOARD/DATA/USER/NAME.DAT"));
    EXPECT_FALSE(plat_file_exists(root + "Board/DATA/USER/NONE.DAT"));
  }
}

// The room left on the disk of a file's directory, the directory in the
// spelling given or in another; none for a directory that is not there.
TEST_F(FilesTest, FreeBytesOfADirectoryInAnySpelling) {
  mkdir((dir + "/data").c_str(), 0755);
  mkdir((dir + "/data/msgs").c_str(), 0755);
  const struct {
    const char* path;
    bool known;
  } cases[] = {
      {"/data/msgs/0001.msg", true},
      {"/DATA/MSGS/0001.MSG", true},
      {"/data/none/0001.msg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    plat_error error;
    int64_t free = plat_free_bytes(dir + c.path, &error);
    EXPECT_EQ(c.known, free > 0) << free;
    EXPECT_EQ(c.known ? PLAT_OK : PLAT_NOT_FOUND, error.kind);
  }
}

// A directory's names are read once and remembered: a file another
// program puts there afterwards under another spelling is found once they
// are a second old, and a file that program removes is no longer taken
// for there.
TEST_F(FilesTest, NamesRememberedFollowOtherProgramsChanges) {
  mkdir((dir + "/door").c_str(), 0755);
  EXPECT_FALSE(plat_file_exists(dir + "/door/sid10000.tab"));  // the names read now
  write("door/SID10000.TAB", "x");  // by another program, not through the door
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(plat_file_exists(dir + "/door/sid10000.tab"));
  EXPECT_EQ(dir + "/door/SID10000.TAB", plat_resolve_path(dir + "/door/sid10000.tab"));
  unlink((dir + "/door/SID10000.TAB").c_str());
  EXPECT_FALSE(plat_file_exists(dir + "/door/sid10000.tab"));
  EXPECT_EQ(-1, plat_open(dir + "/door/Sid10000.tab", PLAT_READ, PLAT_DENY_NONE, nullptr));
}

TEST_F(FilesTest, ExclusiveShareRefusesEveryOtherOpen) {
  write("f", "x");
  plat_error error;
  int holder = plat_open(dir + "/f", PLAT_READ_WRITE, PLAT_DENY_ALL, &error);
  ASSERT_GE(holder, 0);
  // Within one process the locks of two open file descriptions still
  // conflict, since they are open-file-description locks.
  EXPECT_EQ(-1, plat_open(dir + "/f", PLAT_READ, PLAT_DENY_WRITE, &error));
  EXPECT_EQ(PLAT_ACCESS_DENIED, error);
  int unshared = plat_open(dir + "/f", PLAT_READ, PLAT_DENY_NONE, &error);
  EXPECT_GE(unshared, 0);
  plat_close(unshared);
  plat_close(holder);
  int again = plat_open(dir + "/f", PLAT_READ, PLAT_DENY_WRITE, &error);
  EXPECT_GE(again, 0);
  plat_close(again);
}

TEST_F(FilesTest, TruncateWaitsForTheShareLock) {
  write("f", "keep");
  int holder = plat_open(dir + "/f", PLAT_READ, PLAT_DENY_WRITE, nullptr);
  ASSERT_GE(holder, 0);
  plat_error error;
  EXPECT_EQ(-1, plat_open(dir + "/f", PLAT_WRITE | PLAT_TRUNCATE, PLAT_DENY_ALL, &error));
  EXPECT_EQ("keep", read("f"));
  plat_close(holder);
}

// Only files are opened: a directory or a named pipe under the name (or a
// device, to read) is
// PLAT_NOT_A_FILE for every kind of open (a pipe at once, though nobody
// writes to it), never PLAT_NOT_FOUND.
TEST_F(FilesTest, NothingButAFileIsOpened) {
  ASSERT_EQ(0, mkdir((dir + "/a directory").c_str(), 0755));
  ASSERT_EQ(0, mkfifo((dir + "/a pipe").c_str(), 0644));
  const unsigned accesses[] = {PLAT_READ, PLAT_WRITE | PLAT_CREATE | PLAT_APPEND, PLAT_READ_WRITE,
                               PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE};
  for (const char* name : {"a directory", "a pipe"}) {
    for (unsigned access : accesses) {
      SCOPED_TRACE(std::string(name) + ", access " + std::to_string(access));
      plat_error error = PLAT_OK;
      EXPECT_EQ(-1, plat_open(dir + "/" + name, access, PLAT_DENY_NONE, &error));
      EXPECT_EQ(PLAT_NOT_A_FILE, error);
    }
  }
  plat_error error = PLAT_OK;
  EXPECT_EQ(-1, plat_open(dir + "/no such file", PLAT_READ, PLAT_DENY_NONE, &error));
  EXPECT_EQ(PLAT_NOT_FOUND, error);
  // A device is never read as a file (/dev/zero would never end), but may
  // be written to: a log sent to /dev/null.
  error = PLAT_OK;
  EXPECT_EQ(-1, plat_open("/dev/zero", PLAT_READ, PLAT_DENY_NONE, &error));
  EXPECT_EQ(PLAT_NOT_A_FILE, error);
  int sink = plat_open("/dev/null", PLAT_WRITE | PLAT_CREATE | PLAT_APPEND, PLAT_DENY_NONE, &error);
  EXPECT_GE(sink, 0);
  if (sink >= 0) plat_close(sink);
  // A file is still read and written blocking as ever.
  write("f", "x");
  int fd = plat_open(dir + "/f", PLAT_READ_WRITE, PLAT_DENY_NONE, &error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
  plat_close(fd);
}

// An append waits for the file's lock that another program holds (the
// whole-file write lock every node takes for it), and goes in after that
// program's own line, never into the middle of it.
TEST_F(FilesTest, AppendWaitsForTheLockOfAnotherProcess) {
  write("log", "old\r\r\n");
  std::string path = dir + "/log";
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    if (::write(ready[1], "L", 1) != 1) _exit(1);
    usleep(300000);
    if (::write(fd, "other\r\r\n", 8) != 8) _exit(1);
    _exit(0);  // the lock goes with the process
  }
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(text_append(path, "door\r\n", APPEND_LOCK_WAIT_MS, false, DISCARD_ERROR));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(0, status);
  EXPECT_EQ("old\r\r\nother\r\r\ndoor\r\r\n", read("log"));
  close(ready[0]);
  close(ready[1]);
}

// ---- Whole files ------------------------------------------------------------

// The names in the test's directory that start with `base`.
std::vector<std::string> names_starting(const std::string& dir, const std::string& base) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(base, 0) == 0)
      names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(FilesTest, WholeFileIsReadOrTheReasonGiven) {
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = char(i % 251);
  write("big.dat", big);
  write("empty.dat", "");
  mkdir((dir + "/folder").c_str(), 0755);
  struct {
    const char* name;
    plat_error_kind error;
    std::string bytes;
  } cases[] = {
      {"big.dat", PLAT_OK, big},
      {"EMPTY.DAT", PLAT_OK, ""},  // names are found whatever their letter case
      {"missing.dat", PLAT_NOT_FOUND, ""},
      {"folder", PLAT_NOT_A_FILE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "left from before";
    EXPECT_EQ(c.error, read_whole_file(dir + "/" + c.name, bytes).kind);
    EXPECT_TRUE(bytes == c.bytes) << bytes.size() << " bytes";
  }
}

// A replacement written in pieces, one of them a whole file copied through
// the fixed buffer (larger than it), becomes the target in one step.
TEST_F(FilesTest, StreamedReplacementBecomesTheTarget) {
  std::string copied(2500000, 'c');
  for (size_t i = 0; i < copied.size(); i += 997) copied[i] = char('a' + i % 26);
  write("source.dat", copied);
  write("target.dat", "old contents\r\n");
  plat_error error = PLAT_OK;
  file_descriptor source = open_for_reading(dir + "/source.dat", &error);
  ASSERT_TRUE(source.is_open());
  {
    replacement_file file;
    ASSERT_TRUE(replacement_begin(file, dir + "/target.tmp", DISCARD_ERROR));
    EXPECT_TRUE(replacement_append(file, "head\r\n", DISCARD_ERROR));
    EXPECT_TRUE(replacement_append_file(file, source.fd, DISCARD_ERROR));
    EXPECT_TRUE(replacement_append(file, "tail\r\n", DISCARD_ERROR));
    EXPECT_EQ("old contents\r\n", read("target.dat"));  // nothing seen before the rename
    EXPECT_EQ(PLAT_OK, replacement_install(file, dir + "/target.dat"));
  }
  EXPECT_TRUE(read("target.dat") == "head\r\n" + copied + "tail\r\n");
  EXPECT_TRUE(names_starting(dir, "target.tmp").empty());
}

// A replacement given up on, or one whose target cannot be replaced, leaves
// the target as it was and no temporary file behind.
TEST_F(FilesTest, ReplacementNotInstalledLeavesNothingBehind) {
  write("target.dat", "old contents\r\n");
  {
    replacement_file file;
    ASSERT_TRUE(replacement_begin(file, dir + "/target.tmp", DISCARD_ERROR));
    EXPECT_TRUE(replacement_append(file, "new contents\r\n", DISCARD_ERROR));
    EXPECT_EQ(1u, names_starting(dir, "target.tmp").size());
  }
  mkdir((dir + "/folder").c_str(), 0755);
  write("folder/inside", "x");
  EXPECT_FALSE(
      replace_file(dir + "/folder", dir + "/target.tmp", "new contents\r\n", DISCARD_ERROR));
  EXPECT_EQ("old contents\r\n", read("target.dat"));
  EXPECT_EQ("x", read("folder/inside"));
  EXPECT_TRUE(names_starting(dir, "target.tmp").empty());
}

// The owning descriptor closes the file it holds once, when it goes or is
// given another, and never a file it gave away.
TEST_F(FilesTest, OwnedDescriptorClosesItsFileOnce) {
  write("a.dat", "a");
  auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  int fd = -1;
  {
    file_descriptor first = open_for_reading(dir + "/a.dat", nullptr);
    fd = first.fd;
    ASSERT_TRUE(is_open(fd));
    file_descriptor second = std::move(first);
    EXPECT_FALSE(first.is_open());
    first.reset();  // holds nothing: closes nothing
    EXPECT_TRUE(is_open(fd));
    second = open_for_reading(dir + "/a.dat", nullptr);  // the first file is closed
    EXPECT_NE(fd, second.fd);
    EXPECT_FALSE(is_open(fd));
    fd = second.fd;
  }
  EXPECT_FALSE(is_open(fd));
}

}  // namespace
