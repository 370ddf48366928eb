/*
 * Starts a child on a pseudo-terminal or pipes and collects its output while waiting for text,
 * silence or its end. Waits that read output go through pump, which polls, appends what arrived to
 * the transcripts and has reap record the exit status. A cursor into the stdout transcript
 * separates consumed output from fresh output. Descriptors are set to -1 once closed or ended, and
 * the methods take that as the sign that a channel is gone. The exit status is collected once and
 * kept, since the pid may belong to another process afterwards.
 */
#include "tests/support/door_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace support {

namespace {

using clock = std::chrono::steady_clock;

// Without a pidfd the child's end is noticed by polling at this interval.
constexpr milliseconds REAP_INTERVAL{5};
// After the child ended, how long its output may still take to arrive
// (a grandchild holding the pipe or terminal open could keep it open).
constexpr milliseconds DRAIN_LIMIT{1000};

// Waits are cut to a minute per poll: 90 seconds becomes 60000, and the caller's loop waits out
// the rest. A negative value would make poll wait forever, so it becomes 0.
int poll_ms(milliseconds timeout) {
  if (timeout.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(timeout.count(), 60'000));
}

// The extra millisecond makes up for the cast rounding down: with 0.4 ms left the result is 1, not
// 0, so loops sleep instead of spinning until the deadline.
milliseconds left(clock::time_point deadline) {
  return std::chrono::duration_cast<milliseconds>(deadline - clock::now()) + milliseconds{1};
}

void set_flag(int fd, int flag) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | flag);
}

void set_cloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// The child's environment: ours, less the removed names, with the added ones.
std::vector<std::string> child_environment(const process_options& options) {
  // Names in set_env are dropped from the inherited entries too, so the new value replaces the old
  // one instead of standing beside it. A name in both lists ends up set.
  auto removed = [&](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('='));
    for (const auto& n : options.unset_env)
      if (n == name) return true;
    for (const auto& [n, v] : options.set_env)
      if (n == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!removed(*e)) env.emplace_back(*e);
  for (const auto& [name, value] : options.set_env) env.push_back(name + "=" + value);
  return env;
}

// The pointers borrow the strings' own buffers, so the vector passed in must stay alive and
// unchanged until exec. The closing null is the end mark exec requires.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Why the child could not start, sent to the parent before _exit.
struct start_failure {
  int stage;  // 1 chdir, 2 exec
  int error;
};

// Uses _exit so that the copy of the test process runs no exit handlers and flushes no inherited
// stdio buffers.
[[noreturn]] void child_fail(int report_fd, int stage) {
  start_failure f{stage, errno};
  ssize_t ignored = write(report_fd, &f, sizeof f);
  (void)ignored;
  _exit(127);
}

// Runs in the forked child: a new session, the standard descriptors, the
// default signal handling a freshly started program expects, then exec.
[[noreturn]] void child_start(const process_options& options, int in, int out, int err,
                              int report_fd, char** argv, char** envp) {
  // A session of its own also makes the child the leader of a process group numbered like its pid,
  // which the destructor relies on. It must precede TIOCSCTTY, which only a session leader may
  // use.
  setsid();
  if (options.mode == io_mode::pty) ioctl(in, TIOCSCTTY, 0);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Ignored signals stay ignored through exec, and the constructor ignores SIGPIPE in the test, so
  // without this reset the child would inherit that.
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
    signal(sig, SIG_DFL);
  for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
  // The signal mask survives exec as well; a signal blocked in the test would stay blocked in the
  // child.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Changing directory comes before exec, so a relative program path is resolved against the new
  // directory.
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) child_fail(report_fd, 1);
  execvpe(argv[0], argv, envp);
  child_fail(report_fd, 2);
}

}  // namespace

exit_status exited_with(int code) { return {true, code, 0}; }
exit_status killed_by(int sig) { return {false, -1, sig}; }

std::string describe(const exit_status& status) {
  if (status.exited) return "exit " + std::to_string(status.code);
  return "signal " + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
}

void PrintTo(const exit_status& status, std::ostream* os) { *os << describe(status); }

door_process::door_process(const process_options& options)
    : mode_(options.mode), relay_errors_(options.mode == io_mode::pty && options.stderr_pipe) {
  if (options.argv.empty()) throw std::runtime_error("door_process: empty argv");
  // A write to a child that closed its input must fail, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  // The destructor does not run for an object whose constructor throws, so the descriptors opened
  // so far are closed here.
  try {
    start(options);
  } catch (...) {
    close_all();
    throw;
  }
}

void door_process::open_channels(const process_options& options, int child[3]) {
  if (mode_ == io_mode::pty) {
    winsize ws{};
    ws.ws_row = options.rows;
    ws.ws_col = options.cols;
    int slave = -1;
    if (openpty(&master_fd_, &slave, nullptr, nullptr, &ws) != 0)
      throw std::runtime_error("door_process: openpty failed");
    // If the child kept a copy of the master through exec, closing ours would not hang up the
    // terminal.
    set_cloexec(master_fd_);
    set_cloexec(slave);
    in_fd_ = out_fd_ = master_fd_;
    child[0] = child[1] = child[2] = slave;
    if (options.stderr_pipe) {
      int err[2];
      if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("door_process: pipe failed");
      err_fd_ = err[0];
      child[2] = err[1];
    }
    return;
  }
  // Each end is stored as soon as its pipe exists, so a later failure leaves nothing unrecorded
  // for the callers to close. Close-on-exec keeps the child from holding the write end of its own
  // stdin, which would hide end of input from it.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("door_process: pipe failed");
  in_fd_ = in[1];
  child[0] = in[0];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("door_process: pipe failed");
  out_fd_ = out[0];
  child[1] = out[1];
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("door_process: pipe failed");
  err_fd_ = err[0];
  child[2] = err[1];
}

void door_process::start(const process_options& options) {
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("door_process: pipe failed");
  int child[3] = {-1, -1, -1};
  auto close_child_ends = [&] {
    close(report[1]);
    // On a pty the entries repeat the slave descriptor, which must be closed once: {5, 5, 8}
    // closes 5 and 8.
    for (int k = 0; k < 3; ++k)
      if (child[k] >= 0 && (k == 0 || child[k] != child[0])) close(child[k]);
  };
  try {
    open_channels(options, child);
  } catch (...) {
    close(report[0]);
    close_child_ends();
    throw;
  }
  pid_ = fork();
  if (pid_ == 0)
    child_start(options, child[0], child[1], child[2], report[1], argv.data(), envp.data());
  // The parent has to give up these ends before reading: while it held the report pipe's write
  // end, the read below would never see end of file.
  close_child_ends();
  if (pid_ < 0) {
    close(report[0]);
    throw std::runtime_error("door_process: fork failed");
  }
  // The report pipe closes on a successful exec; otherwise it tells why not.
  start_failure failure{};
  ssize_t n;
  do n = read(report[0], &failure, sizeof failure);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  // A full record means chdir or exec failed and the child is exiting, so the blocking reap is
  // short. End of file gives 0 bytes and means the program is running.
  if (n == static_cast<ssize_t>(sizeof failure)) {
    reap(true);
    throw std::runtime_error(
        "cannot " + (failure.stage == 1 ? "enter " + options.cwd : "run " + options.argv[0]) +
        ": " + strerror(failure.error));
  }
  // Where the kernel offers no pidfd this yields -1, and the waits fall back to short polling
  // intervals.
  pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pid_fd_ >= 0) set_cloexec(pid_fd_);
  // pump reads until nothing is left and send writes as much as fits; both need calls that return
  // EAGAIN instead of blocking.
  for (int fd : {in_fd_, out_fd_, err_fd_})
    if (fd >= 0) set_flag(fd, O_NONBLOCK);
}

door_process::~door_process() {
  // The negative pid addresses the child's whole process group, so helpers it started there are
  // killed too. A child already reaped is skipped because its pid may have been reused.
  if (pid_ > 0 && !status_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(true);
  }
  close_all();
}

void door_process::close_channels() {
  if (master_fd_ >= 0) in_fd_ = out_fd_ = -1;  // the same descriptor
  close_fd(master_fd_);
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

void door_process::close_all() {
  close_channels();
  close_fd(pid_fd_);
}

void door_process::close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Without `block`, waitpid returns 0 for a child still running, which gives false. A status
// already known is returned without asking the kernel again.
bool door_process::reap(bool block) {
  if (status_) return true;
  int st = 0;
  pid_t r;
  do r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  status_ = WIFEXITED(st) ? exited_with(WEXITSTATUS(st)) : killed_by(WTERMSIG(st));
  // An ended child's pidfd stays readable, so keeping it would make later polls return at once.
  close_fd(pid_fd_);
  return true;
}

void door_process::pump(milliseconds timeout) {
  pollfd fds[3];
  int n = 0;
  int out_index = -1, err_index = -1, pid_index = -1;
  if (out_fd_ >= 0) fds[out_index = n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[err_index = n++] = {err_fd_, POLLIN, 0};
  if (pid_fd_ >= 0) fds[pid_index = n++] = {pid_fd_, POLLIN, 0};
  if (!status_ && pid_fd_ < 0) timeout = std::min(timeout, REAP_INTERVAL);
  // With no descriptor left to watch, poll serves as a plain sleep, so callers looping on a
  // deadline do not spin.
  if (n == 0) {
    if (timeout.count() > 0) poll(nullptr, 0, poll_ms(timeout));
    reap();
    return;
  }
  if (poll(fds, n, poll_ms(timeout)) < 0) return;  // EINTR: the caller loops

  // Any event counts, hang-up included, since unread bytes may still be waiting behind it. Reading
  // goes on until EAGAIN or the end of the stream.
  auto drain = [&](int index, int& fd, std::string& into) {
    if (index < 0 || fds[index].revents == 0) return;
    char buf[4096];
    for (;;) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        into.append(buf, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return;
      // End of file, or EIO once the pty's slave side is closed everywhere.
      // The master stays open so the terminal's mode can still be read.
      if (fd == master_fd_) {
        in_fd_ = out_fd_ = -1;
      } else {
        close_fd(fd);
      }
      return;
    }
  };
  drain(out_index, out_fd_, out_);
  std::size_t errors_before = err_.size();
  drain(err_index, err_fd_, err_);
  // Only the bytes added in this round are relayed. They land after the stdout bytes of the same
  // round, whichever the child wrote first.
  if (relay_errors_) out_.append(err_, errors_before);
  if (pid_index < 0 || fds[pid_index].revents != 0) reap();
}

void door_process::drain_after_exit() {
  auto deadline = clock::now() + DRAIN_LIMIT;
  while (output_open() && clock::now() < deadline) pump(left(deadline));
}

// A false result can follow a partial write: bytes already accepted remain in the child's input.
bool door_process::send(std::string_view bytes, milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (!bytes.empty()) {
    if (in_fd_ < 0 || reap()) return false;
    ssize_t n = write(in_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (clock::now() >= deadline) return false;
    // The input is full: read output so the child can go on and take it.
    pump(std::min(left(deadline), milliseconds{20}));
  }
  return true;
}

bool door_process::expect(std::string_view text, milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  for (;;) {
    // Each search starts again at the cursor, so text split over two reads is still found. A match
    // of 4 bytes at offset 25 moves the cursor to 29, and whatever stood before it counts as
    // consumed.
    std::size_t at = out_.find(text, cursor_);
    if (at != std::string::npos) {
      cursor_ = at + text.size();
      return true;
    }
    if (out_fd_ < 0 || clock::now() >= deadline) return false;
    pump(left(deadline));
  }
}

std::string door_process::read_available(milliseconds wait) {
  auto deadline = clock::now() + wait;
  // pump returns at the first output, so the loop goes on until the deadline; running it once
  // first lets a zero wait still pick up what is ready.
  do pump(left(deadline));
  while (out_fd_ >= 0 && clock::now() < deadline);
  std::string fresh = out_.substr(cursor_);
  cursor_ = out_.size();
  return fresh;
}

std::string door_process::read_quiet(milliseconds quiet, milliseconds limit) {
  auto deadline = clock::now() + limit;
  auto quiet_until = clock::now() + quiet;
  while (out_fd_ >= 0) {
    auto now = clock::now();
    if (now >= deadline || now >= quiet_until) break;
    std::size_t before = out_.size();
    pump(left(std::min(deadline, quiet_until)));
    // New output restarts the quiet period, while `limit` stays fixed: with the defaults, a byte
    // every 200 ms keeps this reading for the full 5 seconds. On pipes, stderr alone does not
    // extend it.
    if (out_.size() != before) quiet_until = clock::now() + quiet;
  }
  std::string fresh = out_.substr(cursor_);
  cursor_ = out_.size();
  return fresh;
}

void door_process::close_input() {
  if (in_fd_ < 0) return;
  if (mode_ == io_mode::pipes) {
    close_fd(in_fd_);
    return;
  }
  // The master carries input and output alike, so closing it would lose the output; the
  // end-of-file character is typed instead.
  termios mode{};
  char eof = 4;  // Ctrl-D, unless the terminal says otherwise
  if (tcgetattr(master_fd_, &mode) == 0 && mode.c_cc[VEOF] != 0)
    eof = static_cast<char>(mode.c_cc[VEOF]);
  send(std::string_view(&eof, 1));
}

void door_process::hang_up() {
  pump(milliseconds{0});
  // The pidfd stays open, so the child's end can still be awaited after the hang-up.
  close_channels();
}

bool door_process::signal(int sig) {
  // Reaping first keeps the signal from going to a process that has taken over an ended child's
  // pid.
  if (reap()) return false;
  return kill(pid_, sig) == 0;
}

std::optional<exit_status> door_process::wait_exit(milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (!reap()) {
    if (clock::now() >= deadline) return std::nullopt;
    pump(left(deadline));
  }
  drain_after_exit();
  return status_;
}

std::optional<exit_status> door_process::wait_exit_unread(milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (!reap()) {
    if (clock::now() >= deadline) return std::nullopt;
    // Only the pidfd is polled, so a child that fills its output channel stays blocked, as with a
    // host that no longer reads.
    if (pid_fd_ >= 0) {
      pollfd fd = {pid_fd_, POLLIN, 0};
      poll(&fd, 1, poll_ms(left(deadline)));
    } else {
      poll(nullptr, 0, poll_ms(std::min(left(deadline), REAP_INTERVAL)));
    }
  }
  return status_;
}

bool door_process::running() { return !reap(); }

run_result run_program(const process_options& options, std::string_view input,
                       milliseconds timeout) {
  process_options piped = options;
  piped.mode = io_mode::pipes;
  auto deadline = clock::now() + timeout;
  door_process child(piped);
  child.send(input, timeout);  // a child that ignores its input is no error here
  child.close_input();
  run_result result;
  // Sending and waiting share one deadline: if sending took 2 of 5 seconds, 3 remain here.
  auto status = child.wait_exit(left(deadline));
  if (!status) {
    result.timed_out = true;
    child.signal(SIGKILL);
    // The second wait collects the killed child and the output it left, so a timed-out run still
    // reports what was printed.
    status = child.wait_exit(milliseconds{2000});
  }
  result.status = status.value_or(killed_by(SIGKILL));
  result.out = child.transcript();
  result.err = child.error_transcript();
  return result;
}

}  // namespace support
