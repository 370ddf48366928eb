// The platform layer's hold on a real terminal: a child process on a
// pseudo-terminal of its own (its controlling terminal, as the host's
// terminal is the door's) starts the platform, gives the terminal back as
// the door does on its way out, and is then sent the keys a terminal turns
// into signals.
#include "runtime/platform.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
