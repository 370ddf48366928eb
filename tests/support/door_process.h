// Runs a program the way a host BBS runs the door: on a pseudo-terminal
// (the child's stdin, stdout and stderr are the slave side, and the
// terminal is its controlling terminal) or through pipes (stdin a pipe the
// test writes keys into, stdout and stderr pipes the test reads).
//
// Every wait is bounded by a time-out, and the child is killed and reaped
// when the door_process goes away, so a misbehaving program can fail a
// test but never hang it or outlive it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

using std::chrono::milliseconds;

// Default time-out for waits; generous so a loaded CI machine does not
// fail a test that is merely slow.
inline constexpr milliseconds DEFAULT_WAIT{5000};

enum class io_mode {
  pty,    // pseudo-terminal, a controlling terminal with a cooked start mode
  pipes,  // three pipes, no controlling terminal
};

// How a child ended.
struct exit_status {
  bool exited = false;  // true: ended by exit(), `code` holds its code
  int code = -1;        // exit code when `exited`
  int signal = 0;       // terminating signal when not `exited`
  bool operator==(const exit_status&) const = default;
};
exit_status exited_with(int code);                          // the status of exit(code)
exit_status killed_by(int signal);                          // the status of a death by signal
std::string describe(const exit_status& status);            // "exit 0", "signal 1 (Hangup)"
void PrintTo(const exit_status& status, std::ostream* os);  // for GoogleTest

struct process_options {
  std::vector<std::string> argv = {};  // argv[0] is the program (a path, or looked up in PATH)
  std::string cwd = {};                // working directory; empty = the test's own
  std::vector<std::pair<std::string, std::string>> set_env = {};  // added or replaced
  std::vector<std::string> unset_env = {};                        // removed
  io_mode mode = io_mode::pty;
  unsigned short rows = 24;  // window size of the pseudo-terminal
  unsigned short cols = 80;
  // Pty only: stderr a pipe of its own instead of the terminal. What comes
  // through it is kept in error_transcript() and, as a host relays it to
  // the caller, added to transcript() too.
  bool stderr_pipe = false;
  // Signals the child starts with ignored (inherited through exec), where
  // every other one has its default action.
  std::vector<int> ignored_signals = {};
};

class door_process {
 public:
  // Starts the program. Throws std::runtime_error when it cannot be
  // started (no such program, a bad working directory, fork failure).
  explicit door_process(const process_options& options);
  ~door_process();  // kills (SIGKILL) and reaps a child still running
  door_process(const door_process&) = delete;
  door_process& operator=(const door_process&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's input, reading its output
  // meanwhile so neither side can block the other. False when the input
  // is closed, the child is gone, or the time-out passed first.
  bool send(std::string_view bytes, milliseconds timeout = DEFAULT_WAIT);

  // Waits until the output received after the read position contains
  // `text`. On success the read position moves past the match and the
  // result is true; on time-out (or when the output ends first) nothing
  // moves and the result is false, after at most `timeout`.
  bool expect(std::string_view text, milliseconds timeout = DEFAULT_WAIT);

  // Reads for `wait` (less if the output ends), then returns everything
  // after the read position and moves the read position to the end.
  std::string read_available(milliseconds wait = milliseconds{0});

  // Reads until no byte has come for `quiet` (or `limit` has passed, or
  // the output ended), then returns and consumes as read_available does.
  std::string read_quiet(milliseconds quiet = milliseconds{300}, milliseconds limit = DEFAULT_WAIT);

  // Every byte received so far on stdout (on a pty: stdout and stderr).
  const std::string& transcript() const { return out_; }
  // Every byte received so far on stderr (pipes, or a pty with
  // stderr_pipe; otherwise empty).
  const std::string& error_transcript() const { return err_; }
  // Offset in transcript() of the read position.
  std::size_t read_position() const { return cursor_; }

  // End of input. Pipes: closes the child's stdin. Pty: writes the
  // terminal's end-of-file character (Ctrl-D), which ends input only while
  // the child keeps the terminal in its cooked (canonical) mode.
  void close_input();

  // Hang-up. Pty: reads what is already there, then closes the master
  // side; the kernel sends SIGHUP to the child, whose terminal it is.
  // Pipes: closes all three pipes (the child sees end of input and EPIPE).
  // No output can be read afterwards.
  void hang_up();

  // Sends a signal to the child. False when it is already reaped.
  bool signal(int sig);

  // Waits for the child to end, reading its output meanwhile (and what is
  // left after it ended). Nullopt when it is still running at the time-out.
  // Once the child has ended, every call returns the same status at once.
  std::optional<exit_status> wait_exit(milliseconds timeout = DEFAULT_WAIT);

  // As wait_exit, but reads none of the child's output meanwhile nor after
  // it ended: a reader that has stopped reading, as a host after a hang-up.
  std::optional<exit_status> wait_exit_unread(milliseconds timeout);

  bool running();  // the child has not been reaped and has not ended

  // The pty's master side (tcgetattr on it reads the terminal's mode, even
  // after the child ended); -1 with pipes or after hang_up().
  int terminal_fd() const { return master_fd_; }

 private:
  // Waits at most `timeout` for output or the child's end, then reads all
  // output that is ready and notes the child's end.
  void pump(milliseconds timeout);
  bool reap(bool block = false);  // true once the child's status is known
  void drain_after_exit();
  void start(const process_options& options);
  // Opens the pty or pipes: ours in the members, the child's ends in `child`.
  void open_channels(const process_options& options, int child[3]);
  void close_fd(int& fd);
  void close_channels();  // the pty or pipes
  void close_all();       // and the pidfd
  bool output_open() const { return out_fd_ >= 0 || err_fd_ >= 0; }

  io_mode mode_;
  bool relay_errors_ = false;  // stderr's bytes go into out_ too
  pid_t pid_ = -1;
  int pid_fd_ = -1;     // pidfd of the child: readable once it ended
  int master_fd_ = -1;  // pty master (input and output), pty mode
  int in_fd_ = -1;      // write end of the child's stdin (pty: == master)
  int out_fd_ = -1;     // read end of the child's stdout (pty: == master)
  int err_fd_ = -1;     // read end of the child's stderr, pipes mode
  std::optional<exit_status> status_;
  std::string out_;
  std::string err_;
  std::size_t cursor_ = 0;
};

// The outcome of running a program to its end.
struct run_result {
  std::string out;         // all of stdout
  std::string err;         // all of stderr
  exit_status status;      // how it ended (killed_by(SIGKILL) after a time-out)
  bool timed_out = false;  // it had not ended at the time-out and was killed
};

// Runs a program through pipes (whatever `options.mode` says) with `input`
// as its whole standard input, followed by end of input.
run_result run_program(const process_options& options, std::string_view input = {},
                       milliseconds timeout = DEFAULT_WAIT);

}  // namespace support
