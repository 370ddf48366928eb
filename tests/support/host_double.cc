#include "tests/support/host_double.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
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
    std::size_t n = std::min(end == std::string_view::npos ? bytes.size() : end + 1,
                             HOST_LINE_BYTES);
    lines.emplace_back(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return lines;
}

// Leading blanks, a sign, digits.
int64_t host_decimal(const std::string& line) { return std::strtoll(line.c_str(), nullptr, 10); }

// The host's hexadecimal reader: every byte up to the end or a blank is a
// digit.
uint32_t host_hex(const std::string& line) {
  uint32_t value = 0;
  for (unsigned char c : line) {
    if (c == ' ') break;
    value = value * 16 + (c & 0x0F) + ((c & 0x40) ? 9 : 0);
  }
  return value;
}

void apply_flag_line(const std::string& line, uint32_t& set) {
  uint32_t bits = flag_bits(line);
  if (line.find('-') != std::string::npos)
    set &= ~bits;
  else
    set |= bits;
}

}  // namespace

void PrintTo(const host_user& u, std::ostream* os) {
  char text[200];
  std::snprintf(text, sizeof text,
                "{credits %lld, level %d, flags %x %x %x %x, exemptions %x, restrictions %x, "
                "expiry "
                "%08x, minutes %lld}",
                static_cast<long long>(u.credits), u.level, u.flags[0], u.flags[1], u.flags[2],
                u.flags[3], u.exemptions, u.restrictions, u.expiry,
                static_cast<long long>(u.minutes));
  *os << text;
}

uint32_t flag_bits(std::string_view letters) {
  uint32_t bits = 0;
  for (char c : letters)
    if (c >= 'A' && c <= 'Z') bits |= 1u << (c - 'A');
  return bits;
}

void apply_moduser_as_host(std::string_view bytes, host_user& user) {
  std::vector<std::string> lines = host_lines(bytes);
  lines.resize(std::max<std::size_t>(lines.size(), 11));  // missing lines change nothing
  auto line = [&](int n) -> const std::string& { return lines[static_cast<std::size_t>(n - 1)]; };
  user.credits += host_decimal(line(1));
  if (std::isdigit(static_cast<unsigned char>(line(2)[0])) && host_decimal(line(2)) < 90)
    user.level = static_cast<int>(host_decimal(line(2)));
  apply_flag_line(line(4), user.flags[0]);
  apply_flag_line(line(5), user.flags[1]);
  apply_flag_line(line(6), user.exemptions);
  apply_flag_line(line(7), user.restrictions);
  if (std::isxdigit(static_cast<unsigned char>(line(8)[0]))) user.expiry = host_hex(line(8));
  user.minutes += host_decimal(line(9));
  apply_flag_line(line(10), user.flags[2]);
  apply_flag_line(line(11), user.flags[3]);
}

held_lock::held_lock(const std::string& path, lock_range range, int hold_ms) {
  int ready[2], let_go[2];
  // Close-on-exec, so that a door started later holds no end of them.
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(let_go, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(let_go[1]);
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = range.start;
    lock.l_len = range.length;
    char held = 0;
    for (int attempt = 0; fd >= 0 && attempt < 500 && !held; ++attempt) {
      held = fcntl(fd, F_OFD_SETLK, &lock) == 0;
      if (!held) usleep(10000);
    }
    char byte = 0;
    if (write(ready[1], &held, 1) != 1 || !held) _exit(1);
    if (hold_ms >= 0) {
      usleep(useconds_t(hold_ms) * 1000);
    } else {
      while (read(let_go[0], &byte, 1) < 0) {
      }
    }
    _exit(0);  // the lock goes with the process
  }
  close(ready[1]);
  close(let_go[0]);
  release_fd_ = let_go[1];
  char held = 0;
  bool ok = pid_ > 0 && read(ready[0], &held, 1) == 1 && held;
  close(ready[0]);
  if (!ok) {
    release();
    throw std::runtime_error("another process could not lock " + path);
  }
}

void held_lock::release() {
  if (release_fd_ < 0) return;
  close(release_fd_);
  release_fd_ = -1;
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

std::string make_xtrn_today(const xtrn_fields& caller) {
  std::string out;
  for (char c : make_xtrn(caller))
    if (c != '\r') out += c;
  return out;
}

host_double::host_double(scratch_tree& tree) : tree_(tree) {
  namespace fs = std::filesystem;
  std::string keep = tree.path(
      "the-host-keeps-its-control-and-data-directories-here-under-a-long-name");
  fs::create_directories(keep);
  ctrl_ = keep + "/ctrl/";
  data_ = keep + "/data/";
  fs::rename(tree.ctrl_dir(), ctrl_);
  fs::rename(tree.data_dir(), data_);
  if (ctrl_.size() < 80 || data_.size() < 80) throw std::runtime_error("host paths too short");
}

xtrn_fields host_double::sample_caller(int node) {
  xtrn_fields caller;
  if (node != 1) {
    caller.name = "JOHN DOE";
    caller.real_name = "John Doe";
    caller.level = 20;
    caller.birth_date = "06/20/76";
    caller.user_number = 2;
    caller.expiry_hex = "6bac4200";
  }
  caller.terminal = "N";
  caller.time_left = 86400;  // exempt from time limits: a day's time per call
  return caller;
}

void host_double::write_drop_file(int node, xtrn_fields caller) {
  caller.node_number = node;
  caller.control_dir = ctrl_;
  caller.data_dir = data_;
  caller.carrier_addr = 0;
  std::string dir = tree_.node_dir(node);
  std::filesystem::create_directories(dir);
  for (const std::string& name : list_dir(dir))
    if (strcasecmp(name.c_str(), "MODUSER.DAT") == 0 || strcasecmp(name.c_str(), "XTRN.DAT") == 0)
      remove_file(dir + "/" + name);
  write_file(dir + "/xtrn.dat", make_xtrn_today(caller));
}

std::unique_ptr<door_process> host_double::start_door(int node) {
  process_options options;
  options.argv = {door_path(), tree_.node_dir(node) + "/"};
  options.cwd = tree_.door_dir();
  // The host's one process has set SBBSNODE for whichever node started a
  // program last.
  options.set_env = {{"SBBSNODE", tree_.node_dir(node == 1 ? 2 : 1) + "/"}};
  options.mode = io_mode::pty;
  return std::make_unique<door_process>(options);
}

host_hangup host_double::hang_up(door_process& door) {
  host_hangup h;
  steady_clock::time_point start = steady_clock::now();
  door.signal(SIGHUP);
  std::optional<exit_status> status = door.wait_exit(seconds(4));
  if (!status) {
    h.needed_sigterm = true;
    door.signal(SIGTERM);
    status = door.wait_exit(seconds(5));
  }
  if (!status) {
    h.needed_sigkill = true;
    door.signal(SIGKILL);
    status = door.wait_exit(seconds(5));
  }
  h.took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  h.status = status.value_or(exit_status{});
  return h;
}

bool host_double::apply_moduser(int node, host_user& user) {
  std::string dir = tree_.node_dir(node);
  for (const std::string& name : list_dir(dir)) {
    if (strcasecmp(name.c_str(), "MODUSER.DAT") != 0) continue;
    apply_moduser_as_host(read_file(dir + "/" + name), user);
    remove_file(dir + "/" + name);
    return true;
  }
  return false;
}

bool host_double::apply_moduser_and_mark(int node, int user_number, host_user& on_disk) {
  if (!apply_moduser(node, on_disk)) return false;
  std::string nodes = ctrl_ + "node.dab";
  std::string bytes = read_file(nodes);
  for (int n = 1; n * 15 <= int(bytes.size()); ++n) {
    node_fields record = read_node_record(nodes, n);
    if ((record.status == 3 || record.status == 4) && record.user == user_number) {
      record.misc |= HOST_USER_UPDATED;
      write_node_record(nodes, n, record);
      break;
    }
  }
  return true;
}

bool host_double::reread_when_marked(int node, const host_user& on_disk, host_user& copy) {
  std::string nodes = ctrl_ + "node.dab";
  node_fields record = read_node_record(nodes, node);
  if (!(record.misc & HOST_USER_UPDATED)) return false;
  copy = on_disk;
  record.misc &= uint16_t(~HOST_USER_UPDATED);
  write_node_record(nodes, node, record);
  return true;
}

std::string host_double::telegrams(int user) const {
  char name[16];
  std::snprintf(name, sizeof name, "msgs/%04d.msg", user);
  return file_exists(data_ + name) ? read_file(data_ + name) : "";
}

std::string host_double::node_messages(int node) const {
  char name[16];
  std::snprintf(name, sizeof name, "msgs/n%03d.msg", node);
  return file_exists(data_ + name) ? read_file(data_ + name) : "";
}

}  // namespace support
