// The platform layer's hold on a real terminal: a child process on a
// pseudo-terminal of its own (its controlling terminal, as the host's
// terminal is the door's) starts the platform, gives the terminal back as
// the door does on its way out, and is then sent the keys a terminal turns
// into signals. And its mapped files, which a child process reads after
// they were cut short, and what its file functions remember for a visit.
#include "runtime/platform.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// Reads from the pty until `mark` has come (or a time-out).
bool wait_for(int fd, char mark) {
  for (int tries = 0; tries < 300; ++tries) {
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got == 1 && c == mark) return true;
    if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// How the child ended: "exit N", "signal N" or "stopped" (then killed).
std::string outcome(pid_t pid) {
  for (int tries = 0; tries < 300; ++tries) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid) {
      if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
      if (WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return "stopped";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return "still running";
}

// The caller may go on typing while the door ends: once the terminal is in
// its own mode again, Ctrl-\ must not kill the door with a core dump before
// it is gone (at the code prompt, 10,000 keys at once made the door end by
// signal 3 instead of exit 0 when its exit was slow). Ctrl-Z is ignored
// likewise, but cannot be shown here: the kernel drops stop keys for this
// child anyway, its process group having no parent in the session.
TEST(Platform, CtrlBackslashAfterTheTerminalIsRestoredIsNoSignal) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    plat_start();
    if (!platform.terminal_raw) _exit(90);
    plat_restore_terminal();
    ssize_t ignored = write(1, "R", 1);
    (void)ignored;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the door's last moments
    _exit(0);
  }
  ASSERT_TRUE(wait_for(master, 'R'));
  ASSERT_EQ(1, write(master, "\x1c", 1));
  EXPECT_EQ("exit 0", outcome(pid));
  close(master);
}

// A mapped file cut short by another program reads as zero bytes past its
// new end, in pages touched before the cut and after it, instead of ending
// the process with SIGBUS. A bus error anywhere else still ends it as one:
// here a page of a mapping of the same file made without the platform.
// Mapping and giving back many times leaves room for more mappings.
TEST(Platform, MappedFileCutShortReadsAsZerosPastItsNewEnd) {
  support::scratch_dir dir("map");
  std::string path = dir.path("cut.txt");
  constexpr size_t PAGES = 8, PAGE = 4096;
  {
    std::string bytes(PAGES * PAGE, 'm');
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  int told[2];  // the child says here that the cut file read as it should
  ASSERT_EQ(0, pipe(told));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(told[0]);
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    int fd = open(path.c_str(), O_RDONLY);
    for (int i = 0; i < 20; ++i) {
      const char* again = plat_map_file(fd, PAGES * PAGE);
      if (!again) _exit(10);
      plat_unmap_file(again, PAGES * PAGE);
    }
    const volatile char* mapped = plat_map_file(fd, PAGES * PAGE);
    const volatile char* unguarded = static_cast<const char*>(
        mmap(nullptr, PAGES * PAGE, PROT_READ, MAP_PRIVATE, fd, 0));
    if (!mapped || unguarded == MAP_FAILED) _exit(11);
    if (mapped[0] != 'm' || mapped[5 * PAGE] != 'm' || unguarded[5 * PAGE] != 'm') _exit(12);
    if (ftruncate(open(path.c_str(), O_WRONLY), 2 * PAGE + 100) != 0) _exit(13);
    if (mapped[2 * PAGE + 99] != 'm' || mapped[2 * PAGE + 100] != 0) _exit(14);
    for (size_t at = 3 * PAGE; at < PAGES * PAGE; at += 1000)  // page 5 was read before the cut
      if (mapped[at] != 0) _exit(15);
    if (write(told[1], "Z", 1) != 1) _exit(16);
    if (unguarded[5 * PAGE] == 'm') _exit(17);  // must not come back
    _exit(18);
  }
  close(told[1]);
  char said = 0;
  EXPECT_EQ(1, read(told[0], &said, 1));
  close(told[0]);
  std::string ended = outcome(pid);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reports the bus error itself and ends the process its own way.
  EXPECT_TRUE(ended != "exit 17" && ended != "exit 18" && ended != "still running") << ended;
#else
  EXPECT_EQ("signal " + std::to_string(SIGBUS), ended);
#endif
}

// What the file functions remember belongs to the visit that lent it: a
// directory read for one visit (a name found in another letter case) does
// not hide a file put there since from the next visit in the same process,
// however soon it comes.
TEST(Platform, TheNextVisitDoesNotInheritTheNamesOneVisitRead) {
  support::scratch_dir scratch("memory");
  std::ofstream(scratch.path("Known.DAT")) << "k";
  plat_memory* before = platform.memory;
  {
    plat_memory first;
    plat_memory_lent lent(first);
    int fd = plat_open(scratch.path("KNOWN.DAT"), PLAT_READ, PLAT_DENY_NONE, DISCARD_ERROR);
    EXPECT_GE(fd, 0);  // found by reading the directory's names
    if (fd >= 0) plat_close(fd);
    EXPECT_FALSE(first.read_directories.empty());
  }
  EXPECT_EQ(before, platform.memory);
  std::ofstream(scratch.path("Other.DAT")) << "o";  // not through the platform: not noted
  plat_memory second;
  plat_memory_lent lent(second);
  int fd = plat_open(scratch.path("OTHER.DAT"), PLAT_READ, PLAT_DENY_NONE, DISCARD_ERROR);
  EXPECT_GE(fd, 0);
  if (fd >= 0) plat_close(fd);
}

// The descriptors open now in this process.
long open_descriptors() {
  long n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    n += !entry.path().empty();
  return n;
}

// Opens `path` (a name the directory has in another letter case) and
// closes it again; false when it was not found.
bool opened(const std::string& path) {
  int fd = plat_open(path, PLAT_READ, PLAT_DENY_NONE, DISCARD_ERROR);
  if (fd < 0) return false;
  plat_close(fd);
  return true;
}

// A visit holds descriptors of the directories it found, so that calls
// there look up one name; they close with the visit's memory, and one
// process running visit after visit (the sysop's tool, a test) does not
// run out of descriptors.
TEST(Platform, DirectoriesHeldForAVisitCloseWithIt) {
  support::scratch_dir scratch("held");
  std::filesystem::create_directories(scratch.path("sub"));
  std::ofstream(scratch.path("sub/Known.DAT")) << "k";
  long before = open_descriptors();
  for (int visit = 0; visit < 3; ++visit) {
    SCOPED_TRACE(visit);
    {
      plat_memory files;
      plat_memory_lent lent(files);
      EXPECT_TRUE(opened(scratch.path("sub/KNOWN.DAT")));  // found by reading sub's names
      EXPECT_TRUE(opened(scratch.path("sub/KNOWN.DAT")));  // then from sub's descriptor
      // Else there is nothing to see close below.
      EXPECT_GT(open_descriptors(), before);
    }
    EXPECT_EQ(before, open_descriptors());
  }
}

// A directory removed and made again while a visit holds it (a sysop's
// clean-up, the host making it anew): a file read or made there and a read
// of its names reach the directory that has the name now, not the removed
// one.
TEST(Platform, HeldDirectoryRemovedAndMadeAgainIsLetGo) {
  support::scratch_dir scratch("remade");
  const std::string sub = scratch.path("sub");
  const struct {
    const char* name;
    std::function<bool()> reaches_the_new_directory;
  } cases[] = {
      {"a file read", [&] { return opened(sub + "/Other.DAT"); }},
      {"its names read",
       [&] { return plat_names_like(sub, "OTHER.DAT") == std::vector<std::string>{"Other.DAT"}; }},
      {"a file made",
       [&] {
         int fd = plat_open(sub + "/NEW.DAT", PLAT_WRITE | PLAT_CREATE, PLAT_DENY_NONE,
                            DISCARD_ERROR);
         if (fd >= 0) plat_close(fd);
         return fd >= 0 && std::filesystem::exists(sub + "/NEW.DAT");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(sub);
    std::filesystem::create_directories(sub);
    std::ofstream(sub + "/Known.DAT") << "k";
    plat_memory files;
    plat_memory_lent lent(files);
    ASSERT_TRUE(opened(sub + "/KNOWN.DAT"));  // found by reading sub's names
    ASSERT_TRUE(opened(sub + "/KNOWN.DAT"));  // then from sub's descriptor
    std::filesystem::remove_all(sub);
    std::filesystem::create_directories(sub);
    std::ofstream(sub + "/Other.DAT") << "o";
    EXPECT_TRUE(c.reaches_the_new_directory());
  }
}

}  // namespace
