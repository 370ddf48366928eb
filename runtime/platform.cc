// Linux implementation of the platform layer (see platform.h).
#include "runtime/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace {

// Signal flags: the handlers only set these and poke the wake-up pipe; the
// key wait acts on them.
volatile sig_atomic_t break_pending = 0;
volatile sig_atomic_t hangup_pending = 0;
int wake_pipe[2] = {-1, -1};

termios saved_termios;

plat_error error_of(int err);

// Gives the caller (when it asked) the failure that errno tells of now,
// and passes `result` on.
template <typename T>
T failed(T result, plat_error* error) {
  if (error) *error = error_of(errno);
  return result;
}

void on_signal(int sig) {
  int saved_errno = errno;
  if (sig == SIGINT)
    break_pending = 1;
  else
    hangup_pending = 1;  // SIGHUP or SIGTERM: the door ends with exit 0
  if (wake_pipe[1] >= 0) {
    char byte = 0;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

int64_t real_monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t real_wall_seconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

void drain_wake_pipe() {
  char sink[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], sink, sizeof sink) > 0) {
  }
}

// Standard input: one byte per read, so that keys the caller typed after the
// door ended stay for the host. A NUL byte is no key (telnet sends CR NUL).
int real_key_source(int32_t timeout_ms) {
  int64_t deadline = real_monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    if (hangup_pending) return PLAT_KEY_HANGUP;
    int64_t left = deadline - real_monotonic_ms();
    if (left < 0) left = 0;
    pollfd fds[2] = {{0, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, int(left));
    if (ready < 0) {
      if (errno == EINTR) return PLAT_KEY_TIMEOUT;  // a signal: let the caller look
      return PLAT_KEY_HANGUP;
    }
    if (fds[1].revents & POLLIN) {
      drain_wake_pipe();
      return hangup_pending ? PLAT_KEY_HANGUP : PLAT_KEY_TIMEOUT;
    }
    if (ready == 0) return PLAT_KEY_TIMEOUT;
    if (fds[0].revents & POLLIN) {
      uint8_t byte;
      ssize_t got = read(0, &byte, 1);
      if (got == 1) {
        if (byte == 0) continue;
        return byte;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return PLAT_KEY_HANGUP;  // end of input or a read error
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return PLAT_KEY_HANGUP;
  }
}

bool real_output_sink(const uint8_t* data, size_t length) {
  while (length > 0) {
    // A hang-up signal wakes a write that waits for a caller who no longer
    // reads: the caller counts as gone, so the door ends instead of waiting.
    if (hangup_pending) return false;
    ssize_t done = write(1, data, length);
    if (done > 0) {
      data += done;
      length -= size_t(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EAGAIN) {  // a non-blocking stdout set by someone else
      pollfd fd = {1, POLLOUT, 0};
      poll(&fd, 1, 1000);
      continue;
    }
    return false;  // EIO, EPIPE: the caller is gone
  }
  return true;
}

void restore_at_exit() { plat_restore_terminal(); }

std::string with_slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string found_directory(const std::string& dir);

// What the file functions remember: the visit's or the tool's own when it
// has handed one over; else one made now for the rest of the process (a
// test, a fuzz target, a benchmark that starts no visit).
plat_memory& memory() {
  if (!platform.memory) platform.memory = new plat_memory;
  return *platform.memory;
}

// The spelling on disk remembered for the directory path `dir` as given;
// null when the directory has not been found yet.
const std::string* remembered_directory(const std::string& dir) {
  for (const auto& [given, real] : memory().found_directories)
    if (given == dir) return &real;
  return nullptr;
}

// ---- Calls made from the directories found, not walked from the top ----
//
// On a network volume whose clients keep no caches, every part of a path
// is a look-up on the server before the call itself: "../node1/../data/
// msgs/0001.msg" costs four round trips before its open, "/sbbs/data/..."
// as many. So the visit holds a descriptor (O_PATH: no file opened, only
// the directory's place; or the one its names were first read from) of
// each directory it has found, and a call on a file in one is made
// relative to it, looking up the file's own name only.
//
// This is safe because the directories it is used for keep their names
// while a visit lasts (as the remembered spellings assume already): the
// door's directory, the node directory, the host's control and data
// directories and msgs/ are the sysop's set-up, which neither the door nor
// the host renames or removes while doors run. Everything that can change
// meanwhile is a file in them, and every call still finds its file by name
// in its directory: a name checked after a lock is looked up afresh there,
// an exclusive create still asks the server whether the name is free.
// A directory is held only once the visit has found it (it exists under
// that spelling); one that cannot be opened is called by its path. When
// a call there finds no file, the directory is asked whether it was
// removed all the same (a sysop's clean-up that the host then makes
// again): it is then let go, and the call made again by its path.
// Descriptors go with the memory (the end of the visit), and a change of
// the current directory drops them, relative spellings then naming other
// places.

// Whether `dir` (as spelled on disk) is a directory the visit has found.
bool found_already(const std::string& dir) {
  for (const auto& [given, real] : memory().found_directories)
    if (real == dir) return true;
  for (const plat_directory_names& known : memory().read_directories)
    if (!known.dir.empty() && known.dir == dir) return true;
  return false;
}

int open_path(const std::string& path, int flags, mode_t mode = 0666);

// The entry of `dir` among the held directories; null when it has none
// (an entry may hold -1: the directory could not be opened).
plat_held_directory* held_entry(const std::string& dir) {
  for (plat_held_directory& entry : memory().held_directories.held)
    if (entry.dir == dir) return &entry;
  return nullptr;
}

// Closes every held descriptor and forgets them.
void close_held(std::vector<plat_held_directory>& held) {
  for (const plat_held_directory& entry : held)
    if (entry.fd >= 0) close(entry.fd);
  held.clear();
}

// Keeps `fd` (or -1) as the held descriptor of `dir`; returns it.
int hold_directory(const std::string& dir, int fd) {
  if (plat_held_directory* entry = held_entry(dir)) {
    if (entry->fd >= 0 && entry->fd != fd) close(entry->fd);
    entry->fd = fd;
    return fd;
  }
  memory().held_directories.held.push_back({dir, fd});
  return fd;
}

// The descriptor held on `dir` now; -1 when none is.
int holding(const std::string& dir) {
  const plat_held_directory* entry = held_entry(dir);
  return entry ? entry->fd : -1;
}

// The held descriptor of `dir`, opened now when the visit has found the
// directory and holds none yet; -1 when calls there go by the whole path
// (the current directory and the root gain nothing).
int held_directory(const std::string& dir) {
  if (dir.empty() || dir == "." || dir == "/") return -1;
  if (const plat_held_directory* entry = held_entry(dir)) return entry->fd;
  if (!found_already(dir)) return -1;
  return hold_directory(dir, open_path(dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Where a call on `path` is made from: the held descriptor of its
// directory and its last part, or the current directory and the whole
// path. `name` points into `path`, which must outlive it.
struct placed {
  int dir;
  const char* name;
};
placed place(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
    return {AT_FDCWD, path.c_str()};
  int fd = held_directory(path.substr(0, slash));
  if (fd < 0) return {AT_FDCWD, path.c_str()};
  return {fd, path.c_str() + slash + 1};
}

// After a call made from a held descriptor found no file (ENOENT):
// whether the directory held was removed meanwhile (a sysop's clean-up
// that the host or a door then made again). It is then let go, so that the
// call made again by its path finds the directory that has the name now
// and holds that one. One call more, on a miss only. errno is kept.
bool let_go_if_removed(int fd) {
  int err = errno;
  if (fd < 0 || err != ENOENT) return false;
  std::vector<plat_held_directory>& held = memory().held_directories.held;
  auto entry = std::find_if(held.begin(), held.end(),
                            [fd](const plat_held_directory& known) { return known.fd == fd; });
  if (entry == held.end()) return false;
  struct stat st;
  // A network volume's server may no longer know the directory at all.
  bool removed = fstat(fd, &st) == 0 ? st.st_nlink == 0 : errno == ENOENT || errno == ESTALE;
  if (removed) {
    held.erase(entry);
    close(fd);
  }
  errno = err;
  return removed;
}

// Runs `call` on `path` placed in its directory's held descriptor, and
// once more when it found no file because that directory was removed.
template <typename Call>
int from_held(const std::string& path, Call call) {
  placed at = place(path);
  int result = call(at);
  if (result < 0 && let_go_if_removed(at.dir)) result = call(place(path));
  return result;
}

// The system calls on a path, made from its directory's held descriptor.
int open_path(const std::string& path, int flags, mode_t mode) {
  return from_held(path, [&](placed at) { return openat(at.dir, at.name, flags, mode); });
}
int stat_path(const std::string& path, struct stat* st) {
  return from_held(path, [&](placed at) { return fstatat(at.dir, at.name, st, 0); });
}
int lstat_path(const std::string& path, struct stat* st) {
  return from_held(path,
                   [&](placed at) { return fstatat(at.dir, at.name, st, AT_SYMLINK_NOFOLLOW); });
}
int unlink_path(const std::string& path) {
  return from_held(path, [&](placed at) { return unlinkat(at.dir, at.name, 0); });
}
// A rename or a link: made again by the paths when a directory of either
// was removed.
template <typename Call>
int making_from_to(const std::string& from, const std::string& to, Call call) {
  placed a = place(from), b = place(to);
  int result = call(a, b);
  if (result != 0 && (let_go_if_removed(b.dir) | let_go_if_removed(a.dir))) {
    a = place(from);
    b = place(to);
    result = call(a, b);
  }
  return result;
}
int rename_path(const std::string& from, const std::string& to) {
  return making_from_to(from, to,
                        [](placed a, placed b) { return renameat(a.dir, a.name, b.dir, b.name); });
}
int link_path(const std::string& from, const std::string& to) {
  return making_from_to(from, to,
                        [](placed a, placed b) { return linkat(a.dir, a.name, b.dir, b.name, 0); });
}
int mkdir_path(const std::string& path, mode_t mode) {
  return from_held(path, [&](placed at) { return mkdirat(at.dir, at.name, mode); });
}
// An open of the directory `dir` itself (for reading its names or for
// flushing them), from its held descriptor when it has one.
int open_directory(const std::string& dir, int flags) {
  int held = held_directory(dir);
  if (held >= 0) return openat(held, ".", flags | O_DIRECTORY | O_CLOEXEC);
  return open(dir.empty() ? "." : dir.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
}

// The directory part of a path as it exists on disk ("." for none).
std::string directory_of(std::string_view path) {
  std::string given = with_slashes(path);
  size_t slash = given.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : found_directory(given.substr(0, slash));
}

// A file that root creates in a directory of the door's user must be that
// user's, or the doors (running as that user) can no longer open it: a lock
// file the sysop's tool made as root would stop every sale. So a file
// created here while running as root takes the owner and group of the
// directory it is in. Only a file this process has just created itself is
// given away, never one found under the name (a link planted there could
// point anywhere).
//
// The owners of the directories are looked up once per visit (they do
// not change meanwhile), and a directory of root's own group needs
// nothing: the new file is root's with the process's group already.
void give_to_directory_owner(int fd, const std::string& path) {
  std::vector<plat_directory_owner>& owners = memory().directory_owners;
  std::string dir = directory_of(path);
  auto known = std::find_if(owners.begin(), owners.end(),
                            [&](const plat_directory_owner& entry) { return entry.dir == dir; });
  if (known == owners.end()) {
    struct stat directory;
    int held = held_directory(dir);
    if ((held >= 0 ? fstat(held, &directory) : stat(dir.c_str(), &directory)) != 0) return;
    owners.push_back({dir, directory.st_uid, directory.st_gid});
    known = owners.end() - 1;
  }
  uid_t uid = known->uid;
  gid_t gid = known->gid;
  if (uid == geteuid() && gid == getegid()) return;
  struct stat file;
  if (fstat(fd, &file) != 0) return;
  if (file.st_uid == uid && file.st_gid == gid) return;
  // When this fails the file stays root's; the lock file's own message then
  // says what to do.
  [[maybe_unused]] int ignored = fchown(fd, uid, gid);
}

// open(2) of a file that must not exist yet (O_CREAT | O_EXCL added),
// mode 0666; as root, the new file is given to its directory's owner.
int create_new(const std::string& path, int flags) {
  int fd = open_path(path, flags | O_CREAT | O_EXCL);
  if (fd >= 0 && geteuid() == 0) give_to_directory_owner(fd, path);
  return fd;
}

// open(2) with mode 0666. With O_CREAT, as root or when the caller asks
// whether the file is new (`created` not null), a file that did not exist
// is made with O_EXCL, so that it is known to be new (and to be no link),
// and as root given to its directory's owner; an existing one is opened as
// it is. `missing`: the caller's own open has just found no file at the
// name, so the first try creates at once.
int open_creating(const std::string& path, int flags, bool* created = nullptr,
                  bool missing = false) {
  if (!(flags & O_CREAT) || (geteuid() != 0 && !created)) return open_path(path, flags);
  // A dangling link at the name fails both opens; the last one below
  // then creates through it, as an open by the door's user would.
  for (int tries = 0; tries < 3; ++tries) {
    // Asked whether it is new: the file that is there already, the usual
    // case, is found by one open.
    bool known_missing = missing && tries == 0;
    int fd = created && !known_missing ? open_path(path, flags & ~O_CREAT) : -1;
    if (fd >= 0 || (created && !known_missing && errno != ENOENT)) return fd;
    fd = create_new(path, flags);
    if (fd >= 0) {
      if (created) *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = open_path(path, flags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Deleted between the two opens: make it again.
  }
  if (created) *created = true;  // perhaps made through a dangling link
  return open_path(path, flags);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat_path(path, &st) == 0;
}

// ---- Names found without regard to case, remembered for the visit -------
//
// On a network volume every look-up is a round trip to the server, so a
// directory is read for names at most once per visit, and a directory
// path, once found, is not looked up again: the door's and the host's
// directories do not change their names during a visit. A file's spelling
// is looked for in its directory's remembered names only once the exact
// spelling has failed; a name the other doors create is created under the
// spelling the door gives, so that first try finds it. Names remembered
// that a later call no longer finds make the directory be read again.

// `dir` joined with one more part.
std::string joined(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  return dir.back() == '/' ? dir + part : dir + "/" + part;
}

// Splits `path` at its last '/': the directory part ("" for none, "/" for
// the root) and the last part.
void split_last(const std::string& path, std::string& dir, std::string& last) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    last = path;
    return;
  }
  dir = slash == 0 ? "/" : path.substr(0, slash);
  last = path.substr(slash + 1);
}

// How long remembered names answer for a name they lack: a file that a
// sysop puts in a directory during a visit, in another spelling, is found
// once they are that old.
constexpr int64_t NAMES_TRUSTED_MS = 1000;

// Reads the names of `dir` ("" for the current one); false when it cannot
// be read.
bool read_names(const std::string& dir, std::vector<std::string>& names) {
  for (int reads = 0; reads < 2; ++reads) {
    // A directory first read by its path keeps the descriptor read from as
    // its held one: the read has found it, and no open more is needed.
    bool to_hold = !dir.empty() && dir != "." && dir != "/" && holding(dir) < 0;
    int fd = to_hold ? open_path(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : open_directory(dir, O_RDONLY);
    if (fd < 0) return false;
    alignas(dirent64) char buffer[32768];
    ssize_t got;
    while ((got = getdents64(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      for (ssize_t at = 0; at < got;) {
        auto* entry = reinterpret_cast<dirent64*>(buffer + at);
        names.emplace_back(entry->d_name);
        at += entry->d_reclen;
      }
    }
    if (to_hold && got == 0)
      hold_directory(dir, fd);
    else
      close(fd);
    // A directory removed has no names to read (ENOENT): the one held is
    // let go, and the one that has the name now is read.
    if (got == 0 || errno != ENOENT || !let_go_if_removed(held_directory(dir))) return got == 0;
    names.clear();
  }
  return false;
}

// The remembered names of `dir`, read now when they are not yet (or when
// `again`); null when it cannot be read.
const std::vector<std::string>* names_of(const std::string& given, bool again = false) {
  const std::string dir = given == "." ? "" : given;  // one entry for the current directory
  std::vector<plat_directory_names>& read_directories = memory().read_directories;
  for (plat_directory_names& known : read_directories) {
    if (known.dir != dir) continue;
    if (!again) return &known.names;
    known.names.clear();
    known.read_ms = real_monotonic_ms();
    if (read_names(dir, known.names)) return &known.names;
    known.dir.clear();  // unreadable now: forgotten
    return nullptr;
  }
  plat_directory_names fresh{dir, {}, real_monotonic_ms()};
  if (!read_names(dir, fresh.names)) return nullptr;
  read_directories.push_back(std::move(fresh));
  return &read_directories.back().names;
}

// Forgets what was read of `dir`: its names have changed.
void forget_names(const std::string& dir) {
  for (plat_directory_names& known : memory().read_directories)
    if (known.dir == dir) known.dir.clear();
}

// Keeps the remembered names of the directory of `path` (a path as on
// disk) in step with a change this process made there: `path` now names a
// file (`present`), or no longer.
void note_name(const std::string& path, bool present) {
  std::string dir, last;
  split_last(path, dir, last);
  const std::string* remembered = remembered_directory(dir);
  std::string real = remembered ? *remembered : dir;
  for (plat_directory_names& known : memory().read_directories) {
    if (known.dir != dir && known.dir != real) continue;
    auto at = std::find(known.names.begin(), known.names.end(), last);
    if (present && at == known.names.end()) known.names.push_back(last);
    if (!present && at != known.names.end()) known.names.erase(at);
  }
}

// The entry of `dir` whose name equals `name` without regard to case, as
// remembered.
bool find_in_directory(const std::string& dir, const std::string& name, std::string* found,
                       bool again = false) {
  for (int reads = 0; reads < 2; ++reads) {
    int64_t before = real_monotonic_ms();
    const std::vector<std::string>* names = names_of(dir, again);
    if (!names) return false;
    for (const std::string& entry : *names) {
      if (strcasecmp(entry.c_str(), name.c_str()) == 0) {
        *found = entry;
        return true;
      }
    }
    // Not among them: read again when they are old.
    const std::vector<plat_directory_names>& read = memory().read_directories;
    auto known = std::find_if(read.begin(), read.end(),
                              [&](const plat_directory_names& d) { return &d.names == names; });
    if (known == read.end() || before - known->read_ms <= NAMES_TRUSTED_MS) return false;
    again = true;
  }
  return false;
}

// Whether the names of `dir` were read and are remembered.
bool names_known(const std::string& given) {
  const std::string dir = given == "." ? "" : given;
  for (const plat_directory_names& known : memory().read_directories)
    if (known.dir == dir) return true;
  return false;
}

// The entry of `dir` that `name` names without regard to case: from the
// remembered names once the directory was read; before that, the name in
// lower case when something has it (the host of today writes its files
// so: one call instead of reading the directory); else from the directory,
// read now.
std::string lower_case(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool find_spelling(const std::string& dir, const std::string& name, std::string* found,
                   bool lower_tried = false) {
  if (!names_known(dir) && !lower_tried) {
    std::string lower = lower_case(name);
    if (lower != name && exists(joined(dir, lower))) {
      *found = lower;
      return true;
    }
  }
  return find_in_directory(dir, name, found);
}

// The directory path as it is on disk, each part found without regard to
// case; parts that exist nowhere keep the given spelling.
std::string found_directory(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir == "." || dir == "..") return dir;
  if (const std::string* remembered = remembered_directory(dir)) return *remembered;
  std::string real;
  // The open that holds the directory is also the look-up that finds it
  // under the spelling given.
  int fd = open_path(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || (errno == ENOTDIR && exists(dir))) {
    real = dir;
    if (fd >= 0) hold_directory(dir, fd);
  } else {
    std::string parent, part;
    split_last(dir, parent, part);
    std::string parent_real = found_directory(parent);
    std::string found;
    if (part.empty() || part == "." || part == ".." || !find_spelling(parent_real, part, &found))
      return joined(parent_real, part);  // not there (yet): not remembered
    real = joined(parent_real, found);
  }
  memory().found_directories.emplace_back(dir, real);
  return real;
}

// What the remembered names say of a path whose exact spelling was not
// found: the path as spelled on disk (or as given, when no entry has the
// name), and whether an entry of exactly the given spelling is listed
// (the name was there when its directory was read).
struct spelling {
  std::string path;
  bool listed_as_given = false;
};

// `failed_guess`, when not null, is a lower-case guess (lower_case_guess)
// that a call has just found no file at: the look-ups it answers are not
// made again.
spelling spelling_of(const std::string& path, const std::string* failed_guess = nullptr) {
  std::string dir, last;
  split_last(path, dir, last);
  auto guessed = [&](const std::string& candidate) {
    return failed_guess && *failed_guess == candidate;
  };
  // The name in lower case in the directory as given, before the
  // directory is looked up: when something has it, the directory is there
  // as given too, in one call for both.
  bool lower_tried = false;
  bool dir_known = dir.empty() || dir == "/" || names_known(dir) || remembered_directory(dir);
  if (!dir_known && !last.empty() && last != "." && last != "..") {
    std::string lower = lower_case(last);
    lower_tried = lower != last;
    if (lower_tried && !guessed(joined(dir, lower)) && exists(joined(dir, lower))) {
      memory().found_directories.emplace_back(dir, dir);
      return {joined(dir, lower)};
    }
  }
  std::string dir_real = found_directory(dir);
  lower_tried = (lower_tried && dir_real == dir) || guessed(joined(dir_real, lower_case(last)));
  spelling result{joined(dir_real, last)};
  if (dir.empty() && path.empty()) return result;
  if (last.empty() || last == "." || last == "..") {
    result.path = dir_real == "/" ? "/" + last : dir_real + "/" + last;
    return result;
  }
  std::string found;
  if (find_spelling(dir_real, last, &found, lower_tried)) {
    result.path = joined(dir_real, found);
    result.listed_as_given = found == last;
  }
  return result;
}

// The spelling on disk of a path whose exact spelling no file has (it may
// be the same, when no file has the name in any spelling).
std::string spelling_after_miss(const std::string& path,
                                const std::string* failed_guess = nullptr) {
  spelling found = spelling_of(path, failed_guess);
  if (!found.listed_as_given) return found.path;
  // Listed, yet not there: the directory has changed since it was read.
  std::string dir, last;
  split_last(found.path, dir, last);
  forget_names(found_directory(dir));
  return spelling_of(path).path;
}

// The spelling to try first for a path whose exact spelling no file has,
// before anything is looked up: the directory's spelling on disk as far as
// it is remembered, and every part below it in lower case, as the host of
// today names its directories and files. Tried by the call itself, it
// finds such a file in the one call it takes anyway, where a look-up of
// each part in turn would cost a round trip each on a network volume.
// Empty when there is nothing to guess: the path is all in lower case
// already below what is remembered, or the names of the directory the
// guess ends in are remembered (they tell the spelling with no call).
std::string lower_case_guess(const std::string& path) {
  std::string dir, last;
  split_last(path, dir, last);
  if (last.empty() || last == "." || last == "..") return "";
  size_t known = 0;
  std::string guess;
  for (const auto& [given, real] : memory().found_directories)
    if (given.size() > known && path.size() > given.size() && path[given.size()] == '/' &&
        path.compare(0, given.size(), given) == 0) {
      known = given.size();
      guess = real;
    }
  guess += lower_case(path.substr(known));
  if (guess == path) return "";
  std::string guess_dir, guess_last;
  split_last(guess, guess_dir, guess_last);
  return names_known(guess_dir) ? "" : guess;
}

// Remembers where a lower-case guess for `path` found a file: each
// directory of the guess is the one the same part of `path` names, up to
// the part that was remembered already.
void note_guess(const std::string& path, const std::string& guess) {
  std::string dir, last, guess_dir;
  split_last(path, dir, last);
  split_last(guess, guess_dir, last);
  while (!dir.empty() && dir != "/" && !remembered_directory(dir)) {
    std::string parent, part, guess_parent;
    split_last(dir, parent, part);
    if (part == "." || part == "..") break;
    memory().found_directories.emplace_back(dir, guess_dir);
    split_last(guess_dir, guess_parent, part);
    dir = parent;
    guess_dir = guess_parent;
  }
}

// The spelling that the remembered names of the directory of `path` give
// its last part when they list it in another spelling only: the one a call
// tries first, where the spelling given would only fail before it. Empty
// when the names are not remembered, list the spelling given, or lack the
// name.
std::string listed_spelling(const std::string& path) {
  std::string dir, last;
  split_last(path, dir, last);
  if (last.empty() || last == "." || last == "..") return "";
  const std::string* remembered = remembered_directory(dir);
  std::string real = remembered ? *remembered : dir;
  if (!names_known(real)) return "";
  std::string other;
  for (const std::string& entry : *names_of(real)) {
    if (entry == last) return "";
    if (other.empty() && strcasecmp(entry.c_str(), last.c_str()) == 0) other = entry;
  }
  return other.empty() ? "" : joined(real, other);
}

// Whether the remembered names of the directory of `path` (both as given)
// lack its last part: a file to be made there under that exact name is
// then made by the first call, an exclusive create, which fails should
// another program have made it since the names were read (it is then
// opened), so that the names choose only which call comes first.
bool unlisted(const std::string& path) {
  std::string dir, last;
  split_last(path, dir, last);
  if (!names_known(dir)) return false;
  const std::vector<std::string>* names = names_of(dir);
  return std::find(names->begin(), names->end(), last) == names->end();
}

// After `listed` (a listed_spelling) found no file: its directory's names
// have changed since they were read, and are read again when next needed.
void forget_listing_of(const std::string& listed) {
  std::string dir, last;
  split_last(listed, dir, last);
  forget_names(dir);
}

// The spelling for a name that a call is to give a file (a rename's or a
// link's target): that of an entry of the name in the directory's names
// (read at most once per visit, and kept in step with this process's own
// changes), else the spelling given. No look-up of the name itself: on a
// network volume that is a round trip, inside the list's lock.
std::string name_to_make(std::string_view given) { return spelling_of(with_slashes(given)).path; }

// Runs `call` (a system call on a path that returns -1 and sets errno on
// failure) on the path as given, and when no file has that spelling, on
// the spelling on disk; the path it ran on last in *used. One call for a
// name found as given, instead of a look-up before it.
template <typename Call>
int by_name(std::string_view given, std::string* used, Call call) {
  *used = with_slashes(given);
  std::string listed = listed_spelling(*used);
  if (!listed.empty()) {
    int result = call(listed);
    if (result != -1 || errno != ENOENT) {
      *used = listed;
      return result;
    }
    forget_listing_of(listed);
  }
  int result = call(*used);
  if (result != -1 || errno != ENOENT) return result;
  std::string guess = lower_case_guess(*used);
  if (!guess.empty()) {
    result = call(guess);
    if (result != -1 || errno != ENOENT) {
      if (result != -1) note_guess(*used, guess);
      *used = guess;
      return result;
    }
  }
  std::string other = spelling_after_miss(*used, guess.empty() ? nullptr : &guess);
  if (other == *used) {
    errno = ENOENT;
    return -1;
  }
  *used = other;
  return call(other);
}

plat_error_kind kind_of(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return PLAT_NOT_FOUND;
    case EISDIR: return PLAT_NOT_A_FILE;
    case ESTALE: return PLAT_MOVED;
    case EACCES:
    case EPERM:
    case EROFS:
    case EAGAIN: return PLAT_ACCESS_DENIED;
    default: return PLAT_FAILED;
  }
}

plat_error error_of(int err) { return {kind_of(err), err}; }

// A lock's failure: PLAT_BUSY when another process holds the lock.
plat_error lock_error_of(int err) {
  return {err == EAGAIN || err == EACCES || err == EINTR ? PLAT_BUSY : kind_of(err), err};
}

bool set_lock(int fd, short type, int64_t offset, int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// On a file system shared between machines, a name this machine remembers
// may have been given to another file by another machine meanwhile: the
// call then fails with ESTALE, with ENOENT although the name was found, or
// (creating without O_EXCL, when two machines create the same name at
// once) with EEXIST. Such a call is made again, a bounded number of times.
constexpr int NAME_MOVED_TRIES = 20;

bool name_moved(int err, bool creating) {
  return err == ESTALE || (creating && (err == ENOENT || err == EEXIST));
}

// Runs `call` (a system call that returns -1 and sets errno on failure)
// again while its failure says only that the name moved under it.
template <typename Call>
int retry_moved(bool creating, Call call) {
  for (int tries = 1;; ++tries) {
    int result = call();
    if (result != -1 || tries == NAME_MOVED_TRIES || !name_moved(errno, creating)) return result;
    if (tries > 2) plat_sleep_ms(1);
  }
}

// An open that failed with ENOENT, although the name is still there: the
// name was found, but the file it stood for was gone by the time it was
// opened.
bool found_yet_missing(const std::string& path) {
  struct stat st;
  int err = errno;
  bool still_named = lstat_path(path, &st) == 0;
  errno = err;
  return err == ENOENT && still_named;
}

}  // namespace

plat_held_directories::~plat_held_directories() { close_held(held); }

plat_held_directories& plat_held_directories::operator=(plat_held_directories&& from) noexcept {
  if (this == &from) return *this;
  close_held(held);
  held = std::move(from.held);
  from.held.clear();
  return *this;
}

platform_state platform = {real_key_source, real_output_sink, real_monotonic_ms, real_wall_seconds,
                           false,           nullptr};

void plat_start() {
  tzset();
  signal(SIGPIPE, SIG_IGN);
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a signal wakes the key wait
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (isatty(0) && tcgetattr(0, &saved_termios) == 0) {
    termios raw = saved_termios;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) == 0) {
      platform.terminal_raw = true;
      atexit(restore_at_exit);
    }
  }
}

void plat_restore_terminal() {
  if (platform.terminal_raw) {
    // From here on the terminal turns keys into signals again, and the
    // caller may still be typing while the door ends: Ctrl-\ would kill it
    // with a core dump and Ctrl-Z stop it for good. Neither is wanted now.
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    tcsetattr(0, TCSANOW, &saved_termios);
    platform.terminal_raw = false;
  }
}

void plat_exit(int code) {
  plat_restore_terminal();
  exit(code);
}

bool plat_take_break() {
  if (!break_pending) return false;
  break_pending = 0;
  return true;
}

void plat_sleep_ms(uint32_t ms) {
  timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The sanitizer build gives large buffers from the heap, where it keeps
// watching their bounds.
#if defined(__SANITIZE_ADDRESS__)
#define PLAT_WATCHED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_WATCHED_HEAP 1
#endif
#endif

namespace {

constexpr size_t PAGE = 4096;

// The size the system hands out for `size`: whole pages, at least one.
size_t mapped_size(size_t size) { return size == 0 ? PAGE : (size + PAGE - 1) / PAGE * PAGE; }

}  // namespace

void* plat_alloc_pages(size_t size) {
  size_t length = mapped_size(size);
  if (length < size) return nullptr;  // no such size
#if defined(PLAT_WATCHED_HEAP)
  return ::operator new(length, std::align_val_t(PAGE), std::nothrow);
#else
  constexpr size_t HUGE_PAGE = size_t(2) << 20;
  if (length < HUGE_PAGE) {
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                        0);
    return memory == MAP_FAILED ? nullptr : memory;
  }
  // Huge pages need a start on a 2 MiB boundary: map more, keep the part
  // that starts there.
  if (length > SIZE_MAX - HUGE_PAGE) return nullptr;
  size_t wide = length + HUGE_PAGE;
  void* mapped = mmap(nullptr, wide, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t raw = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t start = (raw + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
  if (start > raw) munmap(mapped, start - raw);
  if (raw + wide > start + length)
    munmap(reinterpret_cast<void*>(start + length), raw + wide - start - length);
  madvise(reinterpret_cast<void*>(start), length,
          MADV_HUGEPAGE);  // only advice: 4 KiB pages do too
  return reinterpret_cast<void*>(start);
#endif
}

void plat_free_pages(void* memory, size_t size) {
  if (!memory) return;
#if defined(PLAT_WATCHED_HEAP)
  ::operator delete(memory, std::align_val_t(PAGE));
  (void)size;
#else
  munmap(memory, mapped_size(size));
#endif
}

namespace {

// The files mapped now. Another program may cut one of them shorter while
// it is mapped (a sysop's editor rewriting the information file in place);
// a read of a page past the new end then raises SIGBUS, which would end the
// door on the spot, with no sale closed and nothing logged. The handler puts
// zero-filled pages over the rest of such a mapping instead, so that the
// reader finds the file ending in NUL bytes and carries on.
struct mapped_range {
  std::atomic<uintptr_t> start;  // 0: a free slot; set last, so the handler sees a whole entry
  size_t length;                 // whole pages
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free, "the signal handler reads it");
constexpr int MAPPED_RANGES = 8;
mapped_range mapped_ranges[MAPPED_RANGES];
struct sigaction bus_error_before;
bool bus_error_handled = false;

void on_bus_error(int, siginfo_t* info, void*) {
  int saved_errno = errno;
  uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const mapped_range& range : mapped_ranges) {
    uintptr_t start = range.start.load(std::memory_order_acquire);
    if (start == 0 || at < start || at - start >= range.length) continue;
    uintptr_t page = at & ~uintptr_t(PAGE - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), start + range.length - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = saved_errno;
    if (zeros != MAP_FAILED) return;  // the read is made again and finds zeros
    break;
  }
  // Not a mapped file's page: what happened before this handler happens
  // now, when the faulting access is made again (the next mapping puts the
  // handler back, should the process go on).
  sigaction(SIGBUS, &bus_error_before, nullptr);
  bus_error_handled = false;
  errno = saved_errno;
}

}  // namespace

const char* plat_map_file(int fd, size_t length) {
  if (length == 0) return nullptr;
  mapped_range* slot = nullptr;
  for (mapped_range& range : mapped_ranges)
    if (range.start.load(std::memory_order_relaxed) == 0) slot = &range;
  if (!slot) return nullptr;  // the caller reads the file instead
  if (!bus_error_handled) {
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGBUS, &action, &bus_error_before) != 0) return nullptr;
    bus_error_handled = true;
  }
  void* data = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  madvise(data, length, MADV_SEQUENTIAL);  // only advice: it reads the same without
  slot->length = mapped_size(length);
  slot->start.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
  return static_cast<const char*>(data);
}

void plat_unmap_file(const char* data, size_t length) {
  if (!data) return;
  for (mapped_range& range : mapped_ranges)
    if (range.start.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(data))
      range.start.store(0, std::memory_order_release);
  munmap(const_cast<char*>(data), length);
}

plat_local_time plat_localtime(int64_t seconds) {
  time_t t = time_t(seconds);
  tm parts = {};
  localtime_r(&t, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::string plat_getenv(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

std::string plat_resolve_path(std::string_view given) {
  std::string path = with_slashes(given);
  // A directory (a path ending in '/') is found once per visit.
  if (path.size() > 1 && path.back() == '/')
    return found_directory(path.substr(0, path.size() - 1)) + "/";
  if (path.empty() || exists(path)) return path;
  return spelling_after_miss(path);
}

namespace {

// The client's parts that keep what it read or wrote (names, attributes,
// contents) for a while, as a GlusterFS client lists them under the
// volume's hidden .meta/graphs/active: any of them lets a machine see the
// door's files as they were before another machine changed them.
// Each part with the volume option that turns it off.
constexpr std::pair<const char*, const char*> CACHING_PARTS[] = {
    {"-md-cache", "performance.stat-prefetch"},      {"-quick-read", "performance.quick-read"},
    {"-io-cache", "performance.io-cache"},           {"-read-ahead", "performance.read-ahead"},
    {"-write-behind", "performance.write-behind"},   {"-open-behind", "performance.open-behind"},
    {"-readdir-ahead", "performance.readdir-ahead"}, {"-nl-cache", "performance.nl-cache"},
};

bool ends_with(const std::string& text, const char* end) {
  size_t n = strlen(end);
  return text.size() > n && text.compare(text.size() - n, n, end) == 0;
}

// The value of the client's command-line option `name` ("--volfile-id="),
// up to the next space or quote.
std::string option_value(const std::string& cmdline, const char* name) {
  size_t at = cmdline.find(name);
  if (at == std::string::npos) return "";
  at += strlen(name);
  size_t end = cmdline.find_first_of(" \"", at);
  return cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Reads what the client of the volume mounted at `root` keeps: the caching
// parts in its active graph, and from its command line whether the kernel
// keeps names and attributes (a name looked up here may then still lead to
// the file another machine has replaced), the volume and its server.
// False, with nothing read, when `root` lists no graph (no such volume).
bool read_caching(const std::string& root, plat_volume_caching& caching) {
  std::vector<std::string> parts;
  DIR* graph = opendir((root + "/.meta/graphs/active").c_str());
  if (!graph) return false;
  while (dirent* entry = readdir(graph)) parts.emplace_back(entry->d_name);
  closedir(graph);
  caching.mount = root;
  for (const auto& [part, option] : CACHING_PARTS)
    if (std::any_of(parts.begin(), parts.end(),
                    [&, part = part](const std::string& name) { return ends_with(name, part); }))
      caching.options.emplace_back(option);
  std::string cmdline;
  int fd = open((root + "/.meta/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got > 0) cmdline.assign(text, size_t(got));
  }
  caching.kernel_caches = cmdline.find("--entry-timeout=0 ") == std::string::npos ||
                          cmdline.find("--attribute-timeout=0 ") == std::string::npos;
  caching.server = option_value(cmdline, "--volfile-server=");
  caching.volume = option_value(cmdline, "--volfile-id=");
  if (!caching.volume.empty() && caching.volume[0] == '/') caching.volume.erase(0, 1);
  return true;
}

// The mount point that holds the absolute path `at` (the longest one above
// it), from this process's mount table, which the kernel keeps in memory:
// no call goes to a network volume, where looking at each directory up
// from `at` would be a round trip each. Empty when the table cannot be
// read.
std::string mount_point_of(const std::string& at) {
  FILE* table = fopen("/proc/self/mountinfo", "re");
  if (!table) return "";
  std::string best;
  char line[4096];
  while (fgets(line, sizeof line, table)) {
    // "id parent major:minor root mount-point ...": the fifth field, with
    // a space, a tab, a newline and a backslash written as \ooo.
    char* field = line;
    for (int skip = 0; skip < 4 && field; ++skip) {
      field = strchr(field, ' ');
      if (field) ++field;
    }
    if (!field) continue;
    std::string point;
    for (const char* c = field; *c && *c != ' ' && *c != '\n'; ++c) {
      if (c[0] == '\\' && c[1] >= '0' && c[1] <= '3' && c[2] >= '0' && c[2] <= '7' && c[3] >= '0' &&
          c[3] <= '7') {
        point += char((c[1] - '0') * 64 + (c[2] - '0') * 8 + (c[3] - '0'));
        c += 3;
      } else {
        point += *c;
      }
    }
    bool above = point == "/" || (at.compare(0, point.size(), point) == 0 &&
                                  (at.size() == point.size() || at[point.size()] == '/'));
    if (above && point.size() > best.size()) best = point;
  }
  fclose(table);
  return best;
}

// What the client of the volume that holds `dir` keeps. A volume lists its
// client's graph at its root: the mount point above `dir`, or where the
// mount table cannot be read, the directories from `dir` up while they are
// on the same file system.
plat_volume_caching volume_caching(const std::string& dir) {
  plat_volume_caching caching;
  // Only a FUSE mount can be such a volume: one call settles it for any
  // other directory.
  constexpr long FUSE_MAGIC = 0x65735546;
  struct statfs kind;
  if (statfs(dir.c_str(), &kind) == 0 && long(kind.f_type) != FUSE_MAGIC) return caching;
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return caching;
  std::string at = real;
  free(real);
  // A volume lists its graph at its mount point only.
  std::string root = mount_point_of(at);
  if (!root.empty()) {
    read_caching(root, caching);
    return caching;
  }
  struct stat start;
  if (stat(at.c_str(), &start) != 0) return caching;
  for (;;) {
    struct stat here;
    if (stat(at.c_str(), &here) != 0 || here.st_dev != start.st_dev) return caching;
    struct stat graph;
    if (stat((at + "/.meta/graphs/active").c_str(), &graph) == 0 && S_ISDIR(graph.st_mode) &&
        read_caching(at, caching))
      return caching;
    if (at == "/") return caching;
    size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

}  // namespace

plat_volume_caching plat_directory_caching(std::string_view path) {
  // Once per directory and visit: a volume's options do not change during
  // a visit, and the look-up costs a few calls per directory up.
  plat_memory& remembered = memory();
  std::string dir = directory_of(path);
  if (!remembered.caching_known || dir != remembered.caching_dir) {
    remembered.caching = volume_caching(dir);
    remembered.caching_dir = dir;
    remembered.caching_known = true;
  }
  return remembered.caching;
}

bool plat_directory_caches_stale(std::string_view path) {
  plat_volume_caching caching = plat_directory_caching(path);
  return !caching.options.empty() || (!caching.mount.empty() && caching.kernel_caches);
}

plat_error plat_no_room() { return {PLAT_FAILED, ENOSPC}; }
plat_error plat_no_memory() { return {PLAT_FAILED, ENOMEM}; }

bool plat_access_denied(const plat_error& error) {
  return error.sys != 0 && kind_of(error.sys) == PLAT_ACCESS_DENIED;
}

const char* plat_error_reason(const plat_error& error) {
  if (error.kind == PLAT_STALE_CACHES)
    return "the directory is on a shared volume whose clients keep caches of it";
  return error.sys ? std::strerror(error.sys) : "unknown reason";
}

namespace {

// The file (device and inode) that each descriptor plat_open gave out is
// open on, as its open found it: a descriptor stays on its file until it
// is closed, so the name checks that follow an open need no second look-up
// of it. Forgotten at plat_close, and whenever a descriptor of the same
// number comes from another call (its old one was closed some other way).
void forget_identity(int fd) {
  std::erase_if(memory().open_identities,
                [fd](const plat_open_identity& known) { return known.fd == fd; });
}

}  // namespace

int plat_open(std::string_view path, unsigned access, plat_share share, plat_error* error) {
  plat_error dummy;
  if (!error) error = &dummy;
  std::string real = with_slashes(path);
  int flags = O_CLOEXEC;
  switch (access & PLAT_READ_WRITE) {
    case PLAT_READ: flags |= O_RDONLY; break;
    case PLAT_WRITE: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
  }
  if (access & PLAT_CREATE) flags |= O_CREAT;
  if (access & PLAT_APPEND) flags |= O_APPEND;
  // Not blocking: a named pipe at the name would otherwise hold the open
  // until some writer came. Files are read and written blocking as ever.
  bool creating = (access & PLAT_CREATE) != 0;
  bool durable = creating && (access & PLAT_DURABLE_NAME);
  bool created = false;
  int fd = -1;
  bool again = true;
  bool missing = false;  // the first open found no file at `real`
  if (!(access & PLAT_EXACT_NAME)) {
    // The spelling given first, never created under it yet: most names are
    // found so, in one call. Else the directory's names tell the spelling
    // on disk, or that none has the name.
    auto open_as = [&](const std::string& name) {
      return retry_moved(false, [&] { return open_path(name, (flags & ~O_CREAT) | O_NONBLOCK); });
    };
    again = false;
    // The spelling the directory's remembered names give the file, when it
    // is not the one given; then the one given and the lower-case guess,
    // the guess first for a host file that today's host names so.
    const std::string given = real;
    std::string listed = listed_spelling(given);
    std::string guess = listed.empty() ? lower_case_guess(given) : "";
    bool guess_first = (access & PLAT_LOWER_CASE_FIRST) != 0 && !guess.empty();
    const std::string* order[] = {&listed, guess_first ? &guess : &given,
                                  guess_first ? &given : &guess};
    errno = ENOENT;
    for (const std::string* name : order) {
      if (name->empty()) continue;
      fd = open_as(*name);
      if (fd >= 0 || errno != ENOENT) {
        if (fd >= 0 && name == &guess) note_guess(given, guess);
        real = *name;
        break;
      }
      if (name == &listed) forget_listing_of(listed);
    }
    if (fd < 0 && errno == ENOENT) {
      spelling found = spelling_of(real, guess.empty() ? nullptr : &guess);
      // Listed as given, yet not found: the name may have moved to another
      // file meanwhile, as on a shared file system; tried again below.
      again = creating || found.listed_as_given || found.path != real;
      if (found.listed_as_given) {
        std::string dir, last;
        split_last(found.path, dir, last);
        forget_names(found_directory(dir));
      }
      missing = found.path == real && !found.listed_as_given;
      real = found.path;
      errno = ENOENT;
    }
  } else if (creating && durable) {
    missing = unlisted(real);
  }
  for (int tries = 0; fd < 0 && again && tries < NAME_MOVED_TRIES; ++tries) {
    fd = retry_moved(creating, [&] {
      return open_creating(real, flags | O_NONBLOCK, durable ? &created : nullptr,
                           missing && tries == 0);
    });
    if (fd >= 0 || !found_yet_missing(real)) break;
    plat_sleep_ms(1);
  }
  if (fd >= 0 && created && !plat_fsync_directory_of(real, error)) {
    // The name might not outlast a power cut: the caller must not count on
    // the file. It stays (another program may have written to it already).
    int reason = error->sys;
    close(fd);
    *error = {PLAT_NOT_DURABLE, reason};
    return -1;
  }
  if (fd < 0) {
    *error = error_of(errno);
    if (errno == ENXIO) error->kind = PLAT_NOT_A_FILE;  // a pipe nobody reads
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // On a shared file system: the file opened went away meanwhile (ESTALE).
    int reason = errno;
    close(fd);
    *error = error_of(reason);
    return -1;
  }
  // A device is no file to read: /dev/zero never ends (a read of it whole
  // exhausts memory), and a file read as an ID file is deleted afterwards,
  // so /dev/null imported by root would be gone. Writing to one stays
  // possible, so that a log may be sent to /dev/null.
  bool device_read = (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !(access & PLAT_WRITE);
  if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || device_read) {
    // For the sysop's log: "Is a directory", or for a pipe, a socket or a
    // device read "No such device or address", as when a pipe's other end
    // is missing.
    close(fd);
    *error = {PLAT_NOT_A_FILE, S_ISDIR(st.st_mode) ? EISDIR : ENXIO};
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (share != PLAT_DENY_NONE) {
    // A shared (read) lock needs a readable descriptor, an exclusive one a
    // writable descriptor.
    bool readable = (access & PLAT_READ) != 0;
    bool writable = (access & PLAT_WRITE) != 0;
    short type = share == PLAT_DENY_ALL ? (writable ? F_WRLCK : F_RDLCK)
                                        : (readable ? F_RDLCK : F_WRLCK);
    if (!set_lock(fd, type, 0, 0)) {
      *error = {PLAT_ACCESS_DENIED, errno};
      close(fd);
      return -1;
    }
  }
  // Emptying waits until the sharing lock is ours, so a file that another
  // process holds is never cut short under it.
  if ((access & PLAT_TRUNCATE) && ftruncate(fd, 0) != 0) {
    *error = error_of(errno);
    close(fd);
    return -1;
  }
  if (creating) note_name(real, true);
  forget_identity(fd);
  memory().open_identities.push_back({fd, st.st_dev, st.st_ino});
  *error = PLAT_OK;
  return fd;
}

namespace {

// `path` with its directory part found without regard to case, and its
// last part as given: for a name that no file has yet and that is made
// unique (the look-up of the last part would read the whole directory).
std::string resolve_directory_part(std::string_view path) {
  std::string given = with_slashes(path);
  size_t slash = given.rfind('/');
  if (slash == std::string::npos) return given;
  std::string dir = slash == 0 ? "/" : found_directory(given.substr(0, slash));
  return (dir == "/" ? "" : dir) + given.substr(slash);
}

}  // namespace

int plat_create_unique(std::string_view base, std::string* made, plat_error* error) {
  plat_error dummy;
  if (!error) error = &dummy;
  std::string real = resolve_directory_part(base);
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = real + "." + std::to_string(getpid()) + "-" +
                       std::to_string(memory().unique_counter++);
    int fd = create_new(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      forget_identity(fd);
      note_name(path, true);
      *made = path;
      *error = PLAT_OK;
      return fd;
    }
    if (errno != EEXIST) break;  // a leftover of an ended process: take the next number
  }
  *error = error_of(errno);
  return -1;
}

namespace {

// "<digits>-<digits>" and nothing else.
bool is_unique_suffix(const char* text) {
  int groups = 0;
  for (;;) {
    const char* start = text;
    while (*text >= '0' && *text <= '9') ++text;
    if (text == start) return false;
    ++groups;
    if (*text == '\0') return groups == 2;
    if (*text != '-' || groups == 2) return false;
    ++text;
  }
}

}  // namespace

namespace {

// The files made from `base` among the names of its directory: read now
// (`fresh`), or as this process remembers them.
std::vector<std::string> unique_files(std::string_view base, bool fresh) {
  std::string real = resolve_directory_part(base);
  std::string dir = directory_of(real);
  size_t slash = real.rfind('/');
  std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  std::vector<std::string> found;
  const std::vector<std::string>* names = names_of(dir, fresh);
  if (!names) return found;
  for (const std::string& entry : *names) {
    const char* entry_name = entry.c_str();
    if (strncasecmp(entry_name, name.c_str(), name.size()) == 0 && entry_name[name.size()] == '.' &&
        is_unique_suffix(entry_name + name.size() + 1))
      found.push_back(dir + "/" + entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> plat_find_unique_files(std::string_view base) {
  return unique_files(base, true);
}

void plat_remove_unique_files(std::string_view base) {
  // The directory's names as remembered: a file left by an ended process
  // before they were read is among them, and one left after is removed by
  // the next process. Reading them anew each time would cost each change
  // of a list a round trip more on a network volume, under the list's lock.
  for (const std::string& path : unique_files(base, false)) {
    struct stat st;
    if (lstat_path(path, &st) != 0)
      note_name(path, false);  // gone already: not looked for again
    else if (S_ISREG(st.st_mode) && unlink_path(path) == 0)
      note_name(path, false);
  }
}

bool plat_same_file(int fd, std::string_view path) {
  struct stat open_st, named_st;
  const std::vector<plat_open_identity>& identities = memory().open_identities;
  auto known = std::find_if(identities.begin(), identities.end(),
                            [fd](const plat_open_identity& entry) { return entry.fd == fd; });
  if (known != identities.end()) {
    open_st.st_dev = known->device;
    open_st.st_ino = known->inode;
  } else if (fstat(fd, &open_st) != 0) {
    return false;
  }
  std::string real;
  return by_name(path, &real, [&](const std::string& p) { return stat_path(p, &named_st); }) == 0 &&
         open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

void plat_close(int fd) {
  if (fd < 0) return;
  forget_identity(fd);
  close(fd);
}

int plat_duplicate(int fd, plat_error* error) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0) forget_identity(copy);
  return copy >= 0 ? copy : failed(-1, error);
}

long plat_read(int fd, void* buffer, size_t length, plat_error* error) {
  for (;;) {
    ssize_t got = read(fd, buffer, length);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? failed(-1L, error) : long(got);
  }
}

long plat_write(int fd, const void* buffer, size_t length, plat_error* error) {
  const char* data = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t wrote = write(fd, data + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote == 0) errno = ENOSPC;  // nothing written and no reason given: the disk is full
    if (wrote <= 0) return failed(done > 0 ? long(done) : -1L, error);
    done += size_t(wrote);
  }
  return long(done);
}

bool plat_seek(int fd, int64_t offset, plat_error* error) {
  return lseek(fd, off_t(offset), SEEK_SET) == off_t(offset) || failed(false, error);
}

int64_t plat_file_length(int fd, plat_error* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) return failed(int64_t(-1), error);
  return int64_t(st.st_size);
}

int64_t plat_length_of(std::string_view path, unsigned access) {
  std::string real;
  struct stat st;
  auto look_up = [&](const std::string& p) { return stat_path(p, &st); };
  int result = (access & PLAT_EXACT_NAME) ? look_up(with_slashes(path))
                                          : by_name(path, &real, look_up);
  return result == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

bool plat_fsync(int fd, plat_error* error) { return fsync(fd) == 0 || failed(false, error); }

bool plat_reserve_space(int fd, int64_t length, plat_error* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) return failed(false, error);
  return plat_reserve_space_at(fd, int64_t(st.st_size), length, error);
}

bool plat_reserve_space_at(int fd, int64_t end, int64_t length, plat_error* error) {
  for (;;) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(end), off_t(length)) == 0) return true;
    if (errno == EINTR) continue;
    // A file system that cannot allocate ahead reserves nothing; the
    // append itself then tells of a full disk.
    if (errno == EOPNOTSUPP || errno == ENOSYS) return true;
    return failed(false, error);
  }
}

int64_t plat_free_bytes(std::string_view path, plat_error* error) {
  struct statvfs st;
  // A directory not found yet is asked as given first: when it is there
  // so, the one call answers both, and it is remembered as found.
  std::string dir, last;
  split_last(with_slashes(path), dir, last);
  bool plain = dir.empty() || dir == "." || dir == "/" || dir == "..";
  if (!plain && !remembered_directory(dir)) {
    int fd = open_path(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && fstatvfs(fd, &st) == 0) {
      memory().found_directories.emplace_back(dir, dir);
      hold_directory(dir, fd);
      return int64_t(st.f_bavail) * int64_t(st.f_frsize);
    }
    if (fd >= 0) close(fd);
  }
  std::string real = directory_of(path);
  int held = held_directory(real);
  if ((held >= 0 ? fstatvfs(held, &st) : statvfs(real.c_str(), &st)) != 0)
    return failed(int64_t(-1), error);
  return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

bool plat_truncate(int fd, int64_t length, plat_error* error) {
  for (;;) {
    if (ftruncate(fd, off_t(length)) == 0) return true;
    if (errno != EINTR) return failed(false, error);
  }
}

bool plat_lock_range(int fd, int64_t offset, int64_t length, bool exclusive, plat_error* error) {
  if (set_lock(fd, exclusive ? F_WRLCK : F_RDLCK, offset, length)) return true;
  if (error) *error = lock_error_of(errno);
  return false;
}

void plat_unlock_range(int fd, int64_t offset, int64_t length) {
  set_lock(fd, F_UNLCK, offset, length);
}

namespace {

// On a local file system the wait for a lock is the kernel's own blocking
// wait: the lock is had the moment its holder lets it go. A timer bounds
// it: SIGALRM, caught by a handler that does nothing, interrupts the wait,
// every LOCK_TICK_MS, not only at the end, so that a hang-up that came
// just before the wait began (and so could not interrupt it) is seen
// within a tick.
//
// On a FUSE mount (a network volume) the lock is tried again and again
// instead, each try a round trip to the server: 2 ms apart at first,
// longer the longer the wait (at most 50 ms), so that many waiting nodes
// do not slow the server down for the one that holds the lock. A blocking
// lock call there cannot be bounded safely: any signal that ends it (the
// timer, a hang-up, the process's own exit) makes the kernel send the
// mount's client an interrupt of the call, and a GlusterFS client (10.3)
// then parks the answer of each such lock in one of its network threads
// until its cancel of the lock has its own answer, which only those
// threads receive. Under load (24 doors on two mounts) two such locks
// took both threads, and every call on that mount went unanswered for
// good, the lock holder's rename with them, so the lock was never let go.
constexpr int64_t LOCK_TICK_MS = 200;

uint32_t lock_poll_ms(int64_t waited_ms) {
  int64_t pause = 2 + waited_ms / 10;
  return uint32_t(pause < 50 ? pause : 50);
}

bool on_fuse(int fd) {
  constexpr long FUSE_MAGIC = 0x65735546;
  struct statfs kind;
  return fstatfs(fd, &kind) == 0 && long(kind.f_type) == FUSE_MAGIC;
}

void on_lock_tick(int) {}

// Arms the timer for the next interruption: a tick, or what is left of the
// wait when that is shorter.
void arm_lock_timer(int64_t left_ms) {
  int64_t first = left_ms < LOCK_TICK_MS ? left_ms : LOCK_TICK_MS;
  if (first < 1) first = 1;
  itimerval timer = {};
  timer.it_interval.tv_usec = LOCK_TICK_MS * 1000;
  timer.it_value.tv_sec = time_t(first / 1000);
  timer.it_value.tv_usec = suseconds_t(first % 1000 * 1000);
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// Tries the lock on a FUSE mount until `deadline`, or until a hang-up
// comes (unless `hung_up_before`).
bool poll_for_lock(int fd, int64_t deadline, bool hung_up_before, plat_error* error) {
  int64_t start = real_monotonic_ms();
  for (;;) {
    if (set_lock(fd, F_WRLCK, 0, 0)) return true;
    plat_error failure = lock_error_of(errno);
    int64_t now = real_monotonic_ms();
    if (failure.kind != PLAT_BUSY || now >= deadline || (hangup_pending && !hung_up_before))
      return plat_fail(error, failure);
    plat_sleep_ms(lock_poll_ms(now - start));
  }
}

// Waits for the whole-file lock until `deadline`, or until a hang-up comes.
// A wait that begins after the hang-up is the door's closing work (a code
// put back, a record settled): it waits its time.
bool wait_for_lock(int fd, int64_t deadline, plat_error* error) {
  bool hung_up_before = hangup_pending != 0;
  if (on_fuse(fd)) return poll_for_lock(fd, deadline, hung_up_before, error);
  struct sigaction tick = {}, before = {};
  tick.sa_handler = on_lock_tick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: the tick must end the wait
  sigaction(SIGALRM, &tick, &before);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool had = false;
  plat_error failure = {PLAT_BUSY, EINTR};
  for (;;) {
    int64_t left = deadline - real_monotonic_ms();
    if (left <= 0 || (hangup_pending && !hung_up_before)) break;
    arm_lock_timer(left);
    if (fcntl(fd, F_OFD_SETLKW, &lock) == 0) {
      had = true;
      break;
    }
    if (errno != EINTR) {
      failure = lock_error_of(errno);
      break;
    }
  }
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  return had || plat_fail(error, failure);
}

}  // namespace

bool plat_lock_file(int fd, uint32_t wait_ms, plat_error* error) {
  int64_t deadline = real_monotonic_ms() + wait_ms;
  if (set_lock(fd, F_WRLCK, 0, 0)) return true;
  plat_error failure = lock_error_of(errno);
  if (failure.kind != PLAT_BUSY || wait_ms == 0) return plat_fail(error, failure);
  return wait_for_lock(fd, deadline, error);
}

int plat_open_directory_of(std::string_view path, plat_error* error) {
  int fd = open_directory(directory_of(path), O_RDONLY);
  if (fd >= 0) forget_identity(fd);
  return fd >= 0 ? fd : failed(-1, error);
}

plat_error plat_refresh_name(std::string_view path, bool* created) {
  // The spelling of a file that has the name, as the directory's names
  // tell it, else as given: no look-up before the create, which fails
  // when a file has the name.
  std::string real = spelling_of(with_slashes(path)).path;
  *created = false;
  int fd = retry_moved(false, [&] { return create_new(real, O_WRONLY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd >= 0) {
    close(fd);
    note_name(real, true);
    *created = true;
    return PLAT_OK;
  }
  return errno == EEXIST ? PLAT_OK : error_of(errno);
}

plat_error plat_rename(std::string_view from, std::string_view to, unsigned flags) {
  bool exact = (flags & PLAT_EXACT_NAME) != 0;
  std::string a = with_slashes(from);
  std::string b = exact ? with_slashes(to) : name_to_make(to);
  auto move = [&](const std::string& source) {
    return retry_moved(false, [&] { return rename_path(source, b); });
  };
  int done = exact ? move(a) : by_name(from, &a, move);
  if (done != 0) return error_of(errno);
  note_name(a, false);
  note_name(b, true);
  return PLAT_OK;
}

plat_error plat_unlink(std::string_view path) {
  std::string real;
  auto remove = [](const std::string& name) {
    return retry_moved(false, [&] { return unlink_path(name); });
  };
  if (by_name(path, &real, remove) == 0) {
    note_name(real, false);
    return PLAT_OK;
  }
  return error_of(errno);
}

plat_error plat_link(std::string_view from, std::string_view to) {
  std::string a, b = name_to_make(to);
  int done = by_name(from, &a, [&](const std::string& source) {
    return retry_moved(false, [&] { return link_path(source, b); });
  });
  if (done != 0) return error_of(errno);
  note_name(b, true);
  return PLAT_OK;
}

bool plat_fsync_directory_of(std::string_view path, plat_error* error) {
  int fd = plat_open_directory_of(path, error);
  if (fd < 0) return false;
  bool flushed = fsync(fd) == 0 || failed(false, error);
  close(fd);
  return flushed;
}

bool plat_file_exists(std::string_view path) {
  std::string real;
  struct stat st;
  return by_name(path, &real, [&](const std::string& p) { return stat_path(p, &st); }) == 0 &&
         S_ISREG(st.st_mode);
}

plat_error plat_make_directory(std::string_view path) {
  std::string exact = with_slashes(path);
  // A directory this process has found under the name is there: directories
  // keep their names during a visit, so no call is made for it.
  if (found_already(exact)) return PLAT_OK;
  if (mkdir_path(exact, 0777) == 0) {
    // Made by root (the sysop's tool): the door's user must be able to make
    // files in it, as in a file root makes.
    if (geteuid() == 0) {
      int fd = open_path(exact, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        give_to_directory_owner(fd, exact);
        close(fd);
      }
    }
    note_name(exact, true);
    // Files are made in it next: its own name lasts first.
    plat_error error;
    if (plat_fsync_directory_of(exact, &error)) return PLAT_OK;
    return plat_error_as(PLAT_NOT_DURABLE, error);
  }
  struct stat st;
  if (errno == EEXIST && stat_path(exact, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return PLAT_OK;
    errno = ENOTDIR;  // something else stands there: its path is no directory
  }
  return error_of(errno);
}

std::vector<std::string> plat_names_like(std::string_view dir, std::string_view name) {
  std::vector<std::string> names;
  // The directory itself as remembered (directories keep their names
  // during a visit); its entries read now, not as remembered: the names
  // of other processes count too.
  std::string given = with_slashes(dir);
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  // A directory not found yet is read as given first: when that read
  // succeeds, it also says that the directory is there under that
  // spelling, with no look-up of its own.
  std::string real = given;
  const std::vector<std::string>* entries = nullptr;
  if (const std::string* remembered = remembered_directory(given)) {
    real = *remembered;
  } else if (given != "." && given != "/" && !given.empty() &&
             (entries = names_of(given, true)) != nullptr) {
    memory().found_directories.emplace_back(given, given);
  } else {
    real = found_directory(given);
  }
  if (!entries) entries = names_of(real, true);
  if (!entries) return names;
  std::string wanted(name);
  for (const std::string& entry : *entries)
    if (strcasecmp(entry.c_str(), wanted.c_str()) == 0) names.push_back(entry);
  return names;
}

plat_error plat_chdir(std::string_view path) {
  std::string real = plat_resolve_path(path);
  if (chdir(real.c_str()) != 0) return error_of(errno);
  // Held descriptors of relative spellings would name the old places.
  close_held(memory().held_directories.held);
  return PLAT_OK;
}

void plat_system_log(std::string_view line) {
  openlog("tolldoor", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%.*s", int(line.size()), line.data());
  closelog();
}

std::string plat_current_directory() {
  char* here = getcwd(nullptr, 0);
  std::string path = here ? here : "";
  free(here);
  return path;
}

std::string plat_full_path(std::string_view path) {
  std::string real = plat_resolve_path(path);
  if (real.empty() || real[0] != '/') {
    char here[4096];
    if (!getcwd(here, sizeof here)) return real;
    real = std::string(here) + "/" + real;
  }
  // The directory part as the system finds it, the last name kept as it is
  // (it may be missing, or a link, which the message is about).
  size_t slash = real.rfind('/');
  std::string dir = real.substr(0, slash), name = real.substr(slash + 1);
  if (name == "." || name == "..") {
    dir = real;
    name.clear();
  }
  if (char* resolved = realpath(dir.empty() ? "/" : dir.c_str(), nullptr)) {
    dir = resolved;
    free(resolved);
    if (name.empty() && real.back() != '/') return dir;
    return (dir == "/" ? "" : dir) + "/" + name;
  }
  // A directory that is not there: ".." and "." taken out by their names.
  std::vector<std::string> parts;
  size_t from = 1;
  while (from <= real.size()) {
    size_t to = real.find('/', from);
    if (to == std::string::npos) to = real.size();
    std::string part = real.substr(from, to - from);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    from = to + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (real.back() == '/') out += '/';
  return out.empty() ? "/" : out;
}

plat_file_facts plat_facts_of(std::string_view path) {
  plat_file_facts facts;
  std::string real = plat_resolve_path(path);
  if (real.empty()) real = ".";
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.directory = S_ISDIR(st.st_mode);
  facts.regular = S_ISREG(st.st_mode);
  facts.writable = access(real.c_str(), facts.directory ? W_OK | X_OK : W_OK) == 0;
  facts.owner = st.st_uid;
  facts.group = st.st_gid;
  facts.size = int64_t(st.st_size);
  return facts;
}

uint32_t plat_user_id() { return uint32_t(geteuid()); }

std::string plat_name_to_make(std::string_view path) { return name_to_make(path); }
