/*
 * Turns a scratch tree into a host's installation and takes a door program through one visit. The
 * calls follow an order: write_drop_file stores the caller in nodes_, start_door launches the
 * program with that caller's settings, hang_up or run_until_hang_up ends it, and apply_moduser
 * takes in what it left. nodes_ carries the caller and the start time between these calls, so a
 * start without a drop file would use default fields. The rules for MODUSER.DAT work on plain
 * bytes and a host_user, with no process needed. held_lock stands apart: it forks a child that
 * takes a file lock and talks to its parent over two pipes.
 */
#include "tests/support/host_double.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace support {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The host reads each MODUSER.DAT line into a buffer of 81 bytes.
constexpr std::size_t HOST_LINE_BYTES = 80;

// The lines as the host's line reader gives them: each with its LF, a line
// longer than 80 bytes cut into pieces that count as lines of their own.
std::vector<std::string> host_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    // The line end counts towards the 80 bytes. A line of 100 characters and an LF gives pieces of
    // 80 and 21 bytes, and each line after it moves down by one number. A last line without an LF
    // is taken as it is.
    std::size_t n = std::min(end == std::string_view::npos ? bytes.size() : end + 1,
                             HOST_LINE_BYTES);
    lines.emplace_back(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return lines;
}

// atol into the host's 32-bit int: leading blanks, a sign, digits, the
// value cut to 32 bits (3,000,000,000 is -1,294,967,296).
int32_t host_atol(const std::string& line) {
  // The 64-bit parse keeps values past 2^31 intact until the casts cut them. Text without digits
  // gives 0, so an empty line adds nothing.
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(line.c_str(), nullptr, 10)));
}

// The host's hexadecimal reader: every byte up to the end or a blank is a
// digit.
uint32_t host_hex(const std::string& line) {
  uint32_t value = 0;
  for (unsigned char c : line) {
    if (c == ' ') break;
    // 'A' (41h) and 'a' (61h) both give 1 + 9 = 10. A line end straight after the digits is a
    // digit too: "12" and an LF gives 12h * 16 + 10 = 12Ah, so only a blank before it keeps the
    // value.
    value = value * 16 + (c & 0x0F) + ((c & 0x40) ? 9 : 0);
  }
  return value;
}

// The "-" may stand anywhere in the line: "AB-" clears bits 0 and 1, "AB" sets them. A line
// without letters has no bits and leaves the set as it was.
void apply_flag_line(const std::string& line, uint32_t& set) {
  uint32_t bits = flag_bits(line);
  if (line.find('-') != std::string::npos)
    set &= ~bits;
  else
    set |= bits;
}

// Credits added, or taken: free credits first, then credits, down to 0.
void add_credits(host_user& user, int32_t add) {
  if (add >= 0) {
    user.credits += static_cast<uint32_t>(add);  // a 32-bit sum, wrapping
    return;
  }
  // Negated in 64 bits, because -2^31 has no positive counterpart in 32 bits; it becomes
  // 2,147,483,648 here.
  uint32_t take = static_cast<uint32_t>(-static_cast<int64_t>(add));
  uint32_t from_free = std::min(take, user.free_credits);
  user.free_credits -= from_free;
  take -= from_free;
  // Taking 500 from 200 free credits and 100 credits leaves 300 to take after the free ones; that
  // is more than 100, so the result is 0 and not a wrapped difference.
  user.credits = user.credits > take ? user.credits - take : 0;
}

}  // namespace

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as host_user.
void PrintTo(const host_user& u, std::ostream* os) {
  char text[240];
  std::snprintf(text, sizeof text,
                "{credits %u, free credits %u, level %u, flags %x %x %x %x, exemptions %x, "
                "restrictions %x, expiry %08x, minutes %u}",
                u.credits, u.free_credits, unsigned(u.level), u.flags[0], u.flags[1], u.flags[2],
                u.flags[3], u.exemptions, u.restrictions, u.expiry, u.minutes);
  *os << text;
}

uint32_t flag_bits(std::string_view letters) {
  uint32_t bits = 0;
  for (char c : letters) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // 'c' and 'C' both give 1 << 2 = 4. Line ends, digits and "-" fall outside the range, so
    // callers can pass a whole line.
    if (upper >= 'A' && upper <= 'Z') bits |= 1u << (upper - 'A');
  }
  return bits;
}

void apply_moduser_as_host(std::string_view bytes, host_user& user) {
  std::vector<std::string> lines = host_lines(bytes);
  lines.resize(std::max<std::size_t>(lines.size(), 11));  // missing lines change nothing
  auto line = [&](int n) -> const std::string& { return lines[static_cast<std::size_t>(n - 1)]; };
  add_credits(user, host_atol(line(1)));
  // On an empty line [0] is the string's terminating NUL, which is no digit, so the level stays.
  if (std::isdigit(static_cast<unsigned char>(line(2)[0]))) {
    int level = host_atol(line(2));  // atoi: the same cut to an int
    // The comparison is signed: "90" is ignored, but "4294967295" is cut to -1, passes as below 90
    // and is stored as 255.
    if (level < 90) user.level = static_cast<uint8_t>(level);
  }
  apply_flag_line(line(4), user.flags[0]);
  apply_flag_line(line(5), user.flags[1]);
  apply_flag_line(line(6), user.exemptions);
  apply_flag_line(line(7), user.restrictions);
  // The first byte decides whether the line counts; without this test a bare line end would be
  // read as a digit and overwrite the expiry.
  if (std::isxdigit(static_cast<unsigned char>(line(8)[0]))) user.expiry = host_hex(line(8));
  // Summed in 64 bits so that a negative result can be seen: 30 minutes and -50 give -20, stored
  // as 0.
  int64_t minutes = int64_t(user.minutes) + host_atol(line(9));
  user.minutes = minutes < 0 ? 0 : static_cast<uint32_t>(minutes);
  apply_flag_line(line(10), user.flags[2]);
  apply_flag_line(line(11), user.flags[3]);
}

// The child reports through `ready` with one byte, 1 for locked and 0 for not, and an untimed hold
// ends when the child sees end of file on `let_go`.
held_lock::held_lock(const std::string& path, lock_range range, int hold_ms) {
  int ready[2], let_go[2];
  // Close-on-exec, so that a door started later holds no end of them.
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(let_go, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end, or its read of let_go would never see end
    // of file.
    close(let_go[1]);
    // Opened after the fork: an open-file description lock belongs to the description, and one
    // opened before would be shared with the parent.
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = range.start;
    lock.l_len = range.length;
    char held = 0;
    // Tries up to 500 times, 10 ms apart, so a range locked by someone else is waited for about 5
    // seconds.
    for (int attempt = 0; fd >= 0 && attempt < 500 && !held; ++attempt) {
      held = fcntl(fd, F_OFD_SETLK, &lock) == 0;
      if (!held) usleep(10000);
    }
    char byte = 0;
    if (write(ready[1], &held, 1) != 1 || !held) _exit(1);
    if (hold_ms >= 0) {
      usleep(useconds_t(hold_ms) * 1000);
    } else {
      // Repeats only when read fails, as on a signal; end of file returns 0 and ends the loop.
      while (read(let_go[0], &byte, 1) < 0) {
      }
    }
    // _exit skips the exit handlers and the stdio buffers copied from the test process, which
    // would otherwise run or be flushed twice.
    _exit(0);  // the lock goes with the process
  }
  // With the parent's copy closed, a child that dies before reporting gives end of file here
  // instead of a read that blocks for good.
  close(ready[1]);
  close(let_go[0]);
  release_fd_ = let_go[1];
  char held = 0;
  bool ok = pid_ > 0 && read(ready[0], &held, 1) == 1 && held;
  close(ready[0]);
  // A constructor that throws gets no destructor call, so the pipe end and the child are given up
  // here.
  if (!ok) {
    release();
    throw std::runtime_error("another process could not lock " + path);
  }
}

void held_lock::release() {
  if (release_fd_ < 0) return;
  // Closed before the wait, since an untimed child ends only after this. A child with hold_ms does
  // not watch the pipe, so the wait below lasts until its time has passed.
  close(release_fd_);
  release_fd_ = -1;
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

hangup_waits drawn_waits() {
  // Seeded once per process; later calls go on with the same sequence, and the two waits are drawn
  // separately.
  static std::mt19937 draw{std::random_device{}()};
  std::uniform_int_distribution<int> steps(0, 3);  // 4.0, 4.5, 5.0 or 5.5 s
  return {milliseconds(4000 + 500 * steps(draw)), milliseconds(4000 + 500 * steps(draw))};
}

std::string describe(const host_hangup& h) {
  // Indexed by the value of hangup_cause, so the order here must follow the enum.
  static const char* const causes[] = {"none", "caller", "interrupt", "inactivity", "time up"};
  return std::string("hang-up (") + causes[static_cast<int>(h.cause)] + ", waits " +
         std::to_string(h.waits.to_sigterm.count()) + "/" +
         std::to_string(h.waits.to_sigkill.count()) + " ms): " + support::describe(h.status) +
         (h.needed_sigterm ? ", needed SIGTERM" : "") +
         (h.needed_sigkill ? ", needed SIGKILL" : "") + ", took " + std::to_string(h.took.count()) +
         " ms";
}

namespace {

// A flag set as the host writes it: 26 columns, the letter where it is
// set, a blank where not.
std::string flag_columns(uint32_t bits) {
  // Bits 0 and 2 give "A C" and 23 blanks. The width is fixed, so a letter's column tells its flag
  // even when others are unset.
  std::string out(26, ' ');
  for (int i = 0; i < 26; ++i)
    if (bits & (1u << i)) out[static_cast<std::size_t>(i)] = char('A' + i);
  return out;
}

const char* terminal_word(const std::string& terminal) {
  if (terminal == "Y") return "Yes";
  if (terminal == "M") return "Mono";
  return "No";
}

bool ansi_caller(const xtrn_fields& caller) {
  return caller.terminal == "Y" || caller.terminal == "M";
}

}  // namespace

std::string make_xtrn_today(const xtrn_fields& f, const host_user& record) {
  const std::size_t n = f.programs.size();
  std::vector<std::string> lines(53 + n);
  auto set = [&](std::size_t line, std::string value) { lines[line - 1] = std::move(value); };
  set(XTRN_NAME, f.name);
  set(2, "The Sample Board");  // the system's name
  set(XTRN_SYSOP_NAME, f.sysop_name);
  set(XTRN_GURU_NAME, f.guru_name);
  set(XTRN_CONTROL_DIR, f.control_dir);
  set(XTRN_DATA_DIR, f.data_dir);
  set(XTRN_NODE_COUNT, std::to_string(f.node_count));
  set(XTRN_NODE_NUMBER, std::to_string(f.node_number));
  set(XTRN_TIME_LEFT, std::to_string(f.time_left));
  set(XTRN_TERMINAL, terminal_word(f.terminal));
  set(XTRN_ROWS, std::to_string(f.rows));
  set(12, std::to_string(record.credits));
  set(XTRN_LEVEL, std::to_string(f.level));
  set(14, "0");  // the transfer level
  set(XTRN_BIRTH_DATE, f.birth_date);
  set(16, "M");
  set(XTRN_USER_NUMBER, std::to_string(f.user_number));
  set(18, "555-555-0100");
  set(XTRN_COMM_PORT, std::to_string(f.comm_port));
  // Lines 20-30: the port as a network node has it. Lines 25-30 stay empty.
  set(20, "0");       // IRQ
  set(21, "0");       // base address, hexadecimal
  set(22, "115200");  // DTE rate
  set(23, "Yes");
  set(24, "Yes");
  set(XTRN_CARRIER_ADDR, "0");
  set(XTRN_PROGRAM_COUNT, std::to_string(n));
  // A blank name keeps its line, so the programs after it keep their positions.
  for (std::size_t i = 0; i < n; ++i) set(33 + i, f.programs[i]);  // blank: not for him
  set(33 + n, flag_columns(record.flags[0]));
  set(34 + n, flag_columns(record.exemptions));
  set(35 + n, flag_columns(record.restrictions));
  set(36 + n, std::to_string(record.free_credits));
  set(static_cast<std::size_t>(xtrn_expiry_line(static_cast<int>(n))), f.expiry_hex);
  set(38 + n, "1 Sample Street");
  set(39 + n, "Sampletown, ST");
  set(40 + n, "00000");
  set(41 + n, flag_columns(record.flags[1]));
  set(42 + n, flag_columns(record.flags[2]));
  set(43 + n, flag_columns(record.flags[3]));
  for (std::size_t line = 44 + n; line <= 53 + n; ++line) set(line, "0");
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

host_double::host_double(scratch_tree& tree, host_entry entry) : tree_(tree), entry_(entry) {
  namespace fs = std::filesystem;
  std::string keep = tree.path(
      "the-host-keeps-its-control-and-data-directories-here-under-a-long-name");
  // The new parent has to exist first, because rename does not create it.
  fs::create_directories(keep);
  ctrl_ = keep + "/ctrl/";
  data_ = keep + "/data/";
  fs::rename(tree.ctrl_dir(), ctrl_);
  fs::rename(tree.data_dir(), data_);
  // The long name has 70 characters and "/ctrl/" adds 6, so the rest must come from the path in
  // front of it.
  if (ctrl_.size() < 80 || data_.size() < 80) throw std::runtime_error("host paths too short");
}

xtrn_fields host_double::sample_caller(int node) {
  xtrn_fields caller;
  // Each node other than 1 gets JOHN DOE; node 1 keeps the default identity of xtrn_fields.
  if (node != 1) {
    caller.name = "JOHN DOE";
    caller.real_name = "John Doe";
    caller.level = 20;
    caller.birth_date = "06/20/76";
    caller.user_number = 2;
    caller.expiry_hex = "6bac4200";
    caller.programs = {"TOLLDOOR 1-900 Redemption", "", "Space Traders"};
  } else {
    caller.programs = {"TOLLDOOR 1-900 Redemption", "Sysop's Toolbox", "Space Traders"};
  }
  caller.terminal = "N";
  caller.time_left = 86400;  // exempt from time limits: a day's time per call
  return caller;
}

void host_double::write_drop_file(int node, xtrn_fields caller, const host_user& record) {
  // `caller` is a copy, so filling in these fields leaves the test's own object alone.
  caller.node_number = node;
  caller.control_dir = ctrl_;
  caller.data_dir = data_;
  caller.carrier_addr = 0;
  std::string dir = tree_.node_dir(node);
  std::filesystem::create_directories(dir);
  // File names here differ by case, so an old file in another spelling would otherwise remain
  // beside the new one.
  for (const std::string& name : list_dir(dir))
    if (strcasecmp(name.c_str(), "MODUSER.DAT") == 0 || strcasecmp(name.c_str(), "XTRN.DAT") == 0)
      remove_file(dir + "/" + name);
  write_file(dir + (entry_.lower_case_drop_file ? "/xtrn.dat" : "/XTRN.DAT"),
             make_xtrn_today(caller, record));
  // start_door takes the screen rows and terminal from here, and run_until_hang_up the time left.
  nodes_[node].caller = caller;
}

std::unique_ptr<door_process> host_double::start_door(int node) {
  const xtrn_fields& caller = nodes_[node].caller;
  process_options options;
  options.argv = {door_path(), tree_.node_dir(node) + "/"};
  options.cwd = tree_.door_dir();
  // The host's one process has set its node's variables for whichever node
  // started a program last.
  int other = node == 1 ? 2 : 1;
  // Cuts the 5 characters "ctrl/" off the end, so ".../ctrl/" becomes ".../exec/"; this relies on
  // the trailing slash of ctrl_.
  std::string exec_dir = ctrl_.substr(0, ctrl_.size() - 5) + "exec/";
  char date[5][16];
  // One reading of the clock serves all five texts, so a start at midnight cannot mix two days.
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(date[0], sizeof date[0], "%d", &local);
  strftime(date[1], sizeof date[1], "%a", &local);
  strftime(date[2], sizeof date[2], "%b", &local);
  strftime(date[3], sizeof date[3], "%m", &local);
  strftime(date[4], sizeof date[4], "%Y", &local);
  options.set_env = {
      {"SBBSNODE", tree_.node_dir(other) + "/"},
      {"SBBSCTRL", ctrl_},
      {"SBBSDATA", data_},
      {"SBBSEXEC", exec_dir},
      {"SBBSNNUM", std::to_string(other)},
      {"DSZLOG", tree_.node_dir(other) + "/PROTOCOL.LOG"},
      {"DAY", date[0]},
      {"WEEKDAY", date[1]},
      {"MONTHNAME", date[2]},
      {"MONTH", date[3]},
      {"YEAR", date[4]},
      {"TERM", ansi_caller(caller) ? "pc3" : "dumb"},
  };
  options.mode = io_mode::pty;
  options.rows = static_cast<unsigned short>(caller.rows);
  options.cols = 80;
  options.stderr_pipe = true;
  // An ignored signal stays ignored across exec, so the door begins with both of these ignored.
  options.ignored_signals = {SIGPIPE, SIGALRM};
  // Taken before the launch; the caller's time left is counted from this moment.
  nodes_[node].started = steady_clock::now();
  return std::make_unique<door_process>(options);
}

host_hangup host_double::hang_up(door_process& door, hangup_waits waits, hangup_cause cause) {
  host_hangup h;
  h.cause = cause;
  h.waits = waits;
  steady_clock::time_point start = steady_clock::now();
  // From here on nothing of the door's output or standard error is read.
  door.signal(SIGHUP);
  // An empty status means that the door was still running when the wait ended, which leads to the
  // next, stronger signal. A door that outlasts both of the shortest waits is killed after about
  // 8000 ms.
  std::optional<exit_status> status = door.wait_exit_unread(waits.to_sigterm);
  if (!status) {
    h.needed_sigterm = true;
    door.signal(SIGTERM);
    status = door.wait_exit_unread(waits.to_sigkill);
  }
  if (!status) {
    h.needed_sigkill = true;
    door.signal(SIGKILL);
    status = door.wait_exit_unread(seconds(5));
  }
  h.took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  // If even SIGKILL brings no end within 5 seconds, a default exit_status is returned.
  h.status = status.value_or(exit_status{});
  return h;
}

host_hangup host_double::run_until_hang_up(door_process& door, int node, const host_watch& watch,
                                           hangup_waits waits) {
  steady_clock::time_point from = steady_clock::now();
  steady_clock::time_point inactive_at = from + watch.inactivity;
  steady_clock::time_point time_up = nodes_[node].started +
                                     seconds(watch.checks_time_left ? nodes_[node].caller.time_left
                                                                    : 0);
  steady_clock::time_point next_poll = from + watch.interrupt_poll;
  for (;;) {
    steady_clock::time_point now = steady_clock::now();
    hangup_cause cause = hangup_cause::none;
    // When several causes are due at once the first in this chain is reported: the limit, then
    // time up, then inactivity. The interrupt bit is read only when none of them applies.
    if (now >= from + watch.limit)
      cause = hangup_cause::caller;
    else if (watch.checks_time_left && now >= time_up)
      cause = hangup_cause::time_up;
    else if (now >= inactive_at)
      cause = hangup_cause::inactivity;
    if (cause == hangup_cause::none && now >= next_poll) {
      // Counted from now and not from the missed moment, so a delay does not lead to several polls
      // in a row.
      next_poll = now + watch.interrupt_poll;
      if (read_node_record(node_file(), node).misc & NODE_INTERRUPT)
        cause = hangup_cause::interrupt;
    }
    if (cause != hangup_cause::none) return hang_up(door, waits, cause);
    // Relays what the door writes meanwhile, a tenth of a second at a time.
    if (std::optional<exit_status> status = door.wait_exit(milliseconds(100))) {
      // The door ended by itself: the cause stays none, took stays 0 and the waits keep their
      // defaults, as no hang-up used them.
      host_hangup ended;
      ended.status = *status;
      return ended;
    }
  }
}

void host_double::interrupt_node(int node) {
  int fd = open(node_file().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + node_file());
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Records are 15 bytes and nodes count from 1, so node 3 has bytes 30 to 44.
  lock.l_start = off_t(node - 1) * 15;
  lock.l_len = 15;
  char record[15];
  // Waits without a time limit for the lock, then reads under it, so that a change by another
  // process that takes the lock is not overwritten with older bytes.
  bool done = fcntl(fd, F_OFD_SETLKW, &lock) == 0 &&
              pread(fd, record, sizeof record, lock.l_start) == 15;
  if (done) {
    record[7] = char(record[7] | NODE_INTERRUPT);
    done = pwrite(fd, record, sizeof record, lock.l_start) == 15;
  }
  close(fd);  // and with it the lock
  if (!done) throw std::runtime_error("cannot set node " + std::to_string(node) + "'s interrupt");
}

bool host_double::apply_moduser(int node, host_user& user) {
  std::string dir = tree_.node_dir(node);
  for (const std::string& name : list_dir(dir)) {
    if (strcasecmp(name.c_str(), "MODUSER.DAT") != 0) continue;
    apply_moduser_as_host(read_file(dir + "/" + name), user);
    // Deleted once applied, or the same credits would be added again next time. Only the first
    // matching name is handled; another spelling stays until write_drop_file removes it.
    remove_file(dir + "/" + name);
    return true;
  }
  return false;
}

bool host_double::apply_moduser_and_mark(int node, int user_number, host_user& on_disk) {
  if (!apply_moduser(node, on_disk)) return false;
  std::string nodes = ctrl_ + "node.dab";
  std::string bytes = read_file(nodes);
  // Only whole records count: a file of 40 bytes has two.
  for (int n = 1; n * 15 <= int(bytes.size()); ++n) {
    node_fields record = read_node_record(nodes, n);
    if ((record.status == 3 || record.status == 4) && record.user == user_number) {
      record.misc |= HOST_USER_UPDATED;
      write_node_record(nodes, n, record);
      // Only the lowest node gets the mark. With the user on nodes 1 and 2 and the door on 2, node
      // 1 is marked and node 2 goes on with its old copy.
      break;
    }
  }
  // True also when the user was found on no node; the record on disk has changed, but no mark was
  // set.
  return true;
}

bool host_double::reread_when_marked(int node, const host_user& on_disk, host_user& copy) {
  std::string nodes = ctrl_ + "node.dab";
  node_fields record = read_node_record(nodes, node);
  if (!(record.misc & HOST_USER_UPDATED)) return false;
  copy = on_disk;
  // ~ works on an int, so the cast brings the mask back to 16 bits, FFBFh, which clears this bit
  // and keeps the others.
  record.misc &= uint16_t(~HOST_USER_UPDATED);
  write_node_record(nodes, node, record);
  return true;
}

std::string host_double::telegrams(int user) const {
  char name[16];
  std::snprintf(name, sizeof name, "msgs/%04d.msg", user);
  // read_file throws on a missing file, so that case is answered first. User 2 reads
  // msgs/0002.msg.
  return file_exists(data_ + name) ? read_file(data_ + name) : "";
}

std::string host_double::node_messages(int node) const {
  char name[16];
  // Three digits after the "n": node 1 reads msgs/n001.msg.
  std::snprintf(name, sizeof name, "msgs/n%03d.msg", node);
  return file_exists(data_ + name) ? read_file(data_ + name) : "";
}

}  // namespace support
