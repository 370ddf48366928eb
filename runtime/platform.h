// The Linux platform layer: the only code of the door that calls the
// operating system. Everything above it (the runtime and the door's logic)
// works through these plain functions.
//
// The key source, the output sink and the two clocks are function pointers in
// `platform`; production sets them to the real terminal and clocks in
// plat_start(), and test fixtures replace them with scripted keys, a capture
// buffer and a fake clock. There are no other test hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the key source returns besides a byte 0-255.
constexpr int PLAT_KEY_TIMEOUT = -1;  // nothing arrived within the time-out
constexpr int PLAT_KEY_HANGUP = -2;   // carrier lost: end of input, hang-up, SIGHUP, SIGTERM

// Waits at most timeout_ms (0: do not wait) for one key; returns the byte, or
// one of the values above.
using plat_key_source_fn = int (*)(int32_t timeout_ms);
// Writes all the bytes; false when the caller is gone (EIO, EPIPE, or a
// hang-up signal has come).
using plat_output_sink_fn = bool (*)(const uint8_t* data, size_t length);
// Milliseconds on a clock that never jumps (deadlines).
using plat_monotonic_fn = int64_t (*)();
// Seconds since 1 January 1970, UTC (time stamps, expiry dates).
using plat_wall_fn = int64_t (*)();

struct plat_memory;

struct platform_state {
  plat_key_source_fn key_source;    // the caller's keys
  plat_output_sink_fn output_sink;  // the caller's screen
  plat_monotonic_fn monotonic_ms;   // deadlines
  plat_wall_fn wall_seconds;        // calendar time
  bool terminal_raw;                // stdin was put in raw mode and must be restored
  // What the file functions remember of the file system (plat_memory
  // below), owned by whoever runs the visit or the tool; null until one is
  // handed over, when the first call that needs it makes one for the rest
  // of the process.
  plat_memory* memory;
};
extern platform_state platform;

// Production start: real key source, sink and clocks, SIGPIPE ignored,
// SIGINT/SIGHUP/SIGTERM handlers that only set flags, stdin in raw mode when
// it is a terminal (restored on every way out).
void plat_start();
// Restores the terminal, from then on ignoring the quit and stop keys it
// turns into signals (the door is ending); safe to call more than once.
void plat_restore_terminal();
// Ends the process with the code after restoring the terminal. Only a
// program's main calls it, once the visit's end has been caught at the top
// and finished (runtime_finish, runtime.h); anything deeper ends the visit
// with end_visit (visit_end.h) instead.
[[noreturn]] void plat_exit(int code);

// True once per SIGINT (Ctrl-Break on the host's console): the flag is
// cleared by reading it.
bool plat_take_break();

void plat_sleep_ms(uint32_t ms);

// Memory for a large buffer (a block of a file, a whole file being shown),
// straight from the system: it starts on a page boundary, where the kernel
// copies file and pipe data fastest, and from 2 MiB on it asks for huge
// pages, so that filling it takes a few page faults instead of one per
// 4 KiB. Null when there is no memory. Given back with plat_free_pages and
// the same size.
void* plat_alloc_pages(size_t size);
void plat_free_pages(void* memory, size_t size);
// The first `length` bytes of the open file `fd`, mapped for reading in
// the order they will be read, so a long file is looked at without being
// copied; null when it cannot be mapped (the caller then reads it). The
// mapping outlives the descriptor; plat_unmap_file gives it back. Bytes
// written into the file meanwhile may be seen; if the file is cut shorter
// meanwhile, everything past its new end reads as zero bytes. At most eight
// files are mapped at once.
const char* plat_map_file(int fd, size_t length);
void plat_unmap_file(const char* data, size_t length);

// Broken-down local time (by TZ) of a wall-clock second.
struct plat_local_time {
  int year;        // four digits
  int month;       // 1-12
  int day;         // 1-31
  int hour;        // 0-23
  int minute;      // 0-59
  int second = 0;  // 0-60
};
plat_local_time plat_localtime(int64_t seconds);

std::string plat_getenv(const char* name);  // empty when unset

// ---- Files ----------------------------------------------------------------
//
// Calls that fail only because a shared file system found the name moved
// to another file meanwhile (a stale handle; a name found, then its file
// gone; a file created by another machine at the same instant) are made
// again, a bounded number of times, instead of reporting a failure.
//
// Paths may separate with '/' or '\'. Names are matched without regard to
// letter case: when the exact spelling does not exist, each component is
// looked up case-insensitively in its directory; a new file takes the
// spelling of an existing one of the same name, else the spelling given.
// Every descriptor is close-on-exec. A file that plat_open or
// plat_create_unique creates while the process runs as root is given the
// owner and group of its directory (the door's user, where the sysop runs
// a tool as root in the door's directory); files that already exist keep
// theirs.

// What kind of failure a call met.
enum plat_error_kind : int {
  PLAT_OK = 0,
  PLAT_NOT_FOUND,      // no such file or directory
  PLAT_ACCESS_DENIED,  // a sharing lock of another process, or permissions
  PLAT_FAILED,         // any other failure
  PLAT_NOT_A_FILE,     // something that is no file stands at the name (a directory, a pipe)
  PLAT_NOT_DURABLE,    // done, but the directory could not be flushed to disk after it
  PLAT_MOVED,          // a shared file system gave the name to another file meanwhile, each
                       // time the call was made (a stale file handle)
  PLAT_BUSY,           // a lock that another process holds was not had in time
  // Kinds that the layers above give a failure, once they know what the
  // failed call was for; the system's reason stays as it was.
  PLAT_SHORT,         // the file ends before the bytes that were wanted
  PLAT_UNLOCKABLE,    // the file that carries a lock could not be opened or made
  PLAT_STALE_CACHES,  // the directory is on a shared volume whose clients keep caches of
                      // it: no lock there makes what this machine reads current
  PLAT_UNREADABLE,    // a file that is there could not be read
  PLAT_NOT_WRITTEN,   // a file could not be written, flushed or put in place
};

// A failure as it travels up from the call that met it: its kind and the
// system's reason, caught at that call (errno is gone by the time a caller
// a few layers up words the failure). Calls that give back only how they
// went return one; calls that give back a descriptor, a count or a yes/no
// fill one through a last `plat_error* error` argument, which may be null
// when the caller needs no reason. A kind alone (PLAT_OK, or a failure the
// system gave no reason for) converts to one.
struct plat_error {
  plat_error_kind kind = PLAT_OK;
  int sys = 0;  // errno at the failure; 0 when the system gave none

  plat_error() = default;
  plat_error(plat_error_kind failure_kind, int system_reason = 0)
      : kind(failure_kind), sys(system_reason) {}
  friend bool operator==(const plat_error& error, plat_error_kind kind) {
    return error.kind == kind;
  }
};

// The error argument of every call that can fail is required, so that
// dropping the reason is never the default. A caller that truly does not
// care why a call failed passes DISCARD_ERROR, and says so at the call.
inline constexpr plat_error* DISCARD_ERROR = nullptr;

// The system's words for a failure (strerror), e.g. "No space left on
// device", for the sysop's error log; "unknown reason" when it gave none.
const char* plat_error_reason(const plat_error& error);
// Failures that a caller's own check finds, in the system's words: the disk
// lacks the room ("No space left on device"); no memory.
plat_error plat_no_room();
plat_error plat_no_memory();
// True when the system's reason for the failure is a refusal (permissions,
// a read-only volume, another process's lock), whatever kind a caller has
// given it since.
bool plat_access_denied(const plat_error& error);
// The same failure as a caller that knows what the failed call was for
// sees it (PLAT_UNREADABLE for a read of a list, say), its reason kept.
inline plat_error plat_error_as(plat_error_kind kind, const plat_error& error) {
  return {kind, error.sys};
}
// Stores `error` where a caller asked for it (`to` may be null) and
// returns false, for the one line that passes a failure on.
inline bool plat_fail(plat_error* to, const plat_error& error) {
  if (to) *to = error;
  return false;
}

// Access flags of plat_open.
constexpr unsigned PLAT_READ = 0x01;
constexpr unsigned PLAT_WRITE = 0x02;
constexpr unsigned PLAT_READ_WRITE = 0x03;
constexpr unsigned PLAT_CREATE = 0x04;    // create a missing file
constexpr unsigned PLAT_APPEND = 0x08;    // every write goes to the end
constexpr unsigned PLAT_TRUNCATE = 0x10;  // empty an existing file
// The name exactly as given, without the case-insensitive lookup: for the
// host's files that the host opens under one spelling only.
constexpr unsigned PLAT_EXACT_NAME = 0x20;
// With PLAT_CREATE: a file the open makes has its name flushed to disk (its
// directory) before the open returns, for a file whose existence a later
// step relies on (a log whose line lets a record of a sale go). Should the
// flush fail, the open fails (PLAT_NOT_DURABLE; the new file stays). An
// existing file costs nothing more.
constexpr unsigned PLAT_DURABLE_NAME = 0x40;
// The name tried first with every part below the directories already found
// in lower case, then as given: for a host file that the host of today
// names in lower case and the host of old in capitals, so that either is
// found by the first or the second open, the usual one by the first.
constexpr unsigned PLAT_LOWER_CASE_FIRST = 0x80;

// Sharing modes: advisory whole-file locks taken at open and never waited
// for; every copy of the door honours them.
enum plat_share : int {
  PLAT_DENY_NONE = 0,  // no lock
  PLAT_DENY_WRITE,     // shared lock: other readers may open the file
  PLAT_DENY_ALL,       // exclusive lock: nobody else may open it
};

// Returns a descriptor or -1 with *error set (error may be null). Only a
// file is opened: a directory, a named pipe or a socket at the name gives
// PLAT_NOT_A_FILE (never PLAT_NOT_FOUND, so that no caller takes it for a
// missing file), and so does a device opened without write access (written
// to, /dev/null takes a log); the open never waits for a pipe's other end.
int plat_open(std::string_view path, unsigned access, plat_share share, plat_error* error);
// Creates a new file for writing (and reading) under a name no other file has: `base`
// followed by ".<process id>-<number>", set in *made. Never opens an
// existing file and never follows a link. -1 with *error set on failure.
int plat_create_unique(std::string_view base, std::string* made, plat_error* error);
// The files that plat_create_unique made from `base` (plain files named
// base.<digits>-<digits> in its directory, in any letter case), as paths
// in that directory, sorted by name.
std::vector<std::string> plat_find_unique_files(std::string_view base);
// Removes them, as far as the directory's names were read in this visit
// (once per visit): a file left after that is for the next visit to
// remove. For a caller that knows no other process is writing one now.
void plat_remove_unique_files(std::string_view base);
// True when `fd` is the file that `path` names now (same device and inode):
// false once the name was deleted or given to another file.
bool plat_same_file(int fd, std::string_view path);
void plat_close(int fd);
// Another descriptor of the open file `fd` (sharing its position and its
// locks, which last until both are closed); -1 on failure.
int plat_duplicate(int fd, plat_error* error);
// Reads up to length bytes; returns the count (0 at end of file), -1 on error.
long plat_read(int fd, void* buffer, size_t length, plat_error* error);
// Writes all the bytes in one call where the system allows; returns the count
// written, -1 on error.
long plat_write(int fd, const void* buffer, size_t length, plat_error* error);
bool plat_seek(int fd, int64_t offset, plat_error* error);
int64_t plat_file_length(int fd, plat_error* error);  // -1 on error
// The length of the regular file that `path` names (its spelling found as
// plat_open finds it, or with `access` PLAT_EXACT_NAME by that spelling
// only), in one look-up instead of an open and a close; -1 when no regular
// file has the name.
int64_t plat_length_of(std::string_view path, unsigned access = 0);
// Flushes the file's data to disk; false (a failed write) when the system
// reports an error.
bool plat_fsync(int fd, plat_error* error);
// Sets aside disk space for `length` more bytes past the file's end without
// changing its length, so that appends up to that much later find room
// even on a disk that has filled meanwhile. True when reserved, and when
// the file system cannot reserve space ahead (nothing is then set aside);
// false when the disk lacks the room.
bool plat_reserve_space(int fd, int64_t length, plat_error* error);
// The same for a file whose length `end` the caller knows (it alone writes
// it): no look-up of the length.
bool plat_reserve_space_at(int fd, int64_t end, int64_t length, plat_error* error);
// Free bytes for an unprivileged writer on the file system of `path`;
// -1 when unknown.
int64_t plat_free_bytes(std::string_view path, plat_error* error);
// Cuts (or extends) an open file to `length` bytes.
bool plat_truncate(int fd, int64_t length, plat_error* error);

// Byte-range lock on an open file (open-file-description locks: closing
// another descriptor of the same file never drops them). Never waits.
// The locks fail with PLAT_BUSY when another process holds the lock.
bool plat_lock_range(int fd, int64_t offset, int64_t length, bool exclusive, plat_error* error);
void plat_unlock_range(int fd, int64_t offset, int64_t length);
// Whole-file exclusive lock, waited for at most wait_ms (0: one try): on a
// local file system in the system's blocking wait, so it is had the moment
// the holder lets it go; on a FUSE mount (a network volume) by tries 2 to
// 50 ms apart. A hang-up (SIGHUP, SIGTERM) during the wait ends it at once,
// with PLAT_BUSY; a wait that begins after one (the door's closing work)
// waits its time. The blocking wait is bounded by SIGALRM, whose
// disposition it sets for the while and puts back.
bool plat_lock_file(int fd, uint32_t wait_ms, plat_error* error);
// Opens the directory that holds `path` (for flushing it; -1 on failure).
int plat_open_directory_of(std::string_view path, plat_error* error);
// True when the directory that holds `path` is on a volume of a shared
// file system whose client on this machine keeps caches (of names,
// attributes or contents) that may show it as it was before another
// machine changed it: a GlusterFS volume whose performance caches are on,
// or mounted without entry-timeout=0 and attribute-timeout=0.
// Then no lock makes what this machine reads current (PLAT_STALE_CACHES
// for a caller that wanted one).
bool plat_directory_caches_stale(std::string_view path);
// What the client of a shared volume keeps, for the sysop's commands that
// turn it off: the volume as its server names it, the server this machine
// reads it from, where it is mounted here (empty when the directory is on
// no such volume), the volume options that are on and keep caches
// ("performance.quick-read"), and whether the mount lets the kernel keep
// names and attributes.
struct plat_volume_caching {
  std::string volume;
  std::string server;
  std::string mount;
  std::vector<std::string> options;
  bool kernel_caches = false;
};
plat_volume_caching plat_directory_caching(std::string_view path);

// Directory names as last read, for finding a name without regard to case.
struct plat_directory_names {
  std::string dir;                 // as on disk; "" for the current one, cleared when forgotten
  std::vector<std::string> names;  // its entries
  int64_t read_ms = 0;             // when they were read, on the monotonic clock
};
// The file a descriptor that plat_open gave out is open on.
struct plat_open_identity {
  int fd;
  uint64_t device;
  uint64_t inode;
};
// The owner and group of a directory, which root's new files there take.
struct plat_directory_owner {
  std::string dir;
  uint32_t uid;
  uint32_t gid;
};
// A descriptor held on a directory the visit has found (-1: it could not be
// opened, and calls there go by the whole path as before), under the
// spelling the calls use for it.
struct plat_held_directory {
  std::string dir;
  int fd;
};
// The held descriptors, closed when the memory that holds them goes.
struct plat_held_directories {
  std::vector<plat_held_directory> held;
  plat_held_directories() = default;
  plat_held_directories(const plat_held_directories&) = delete;
  plat_held_directories& operator=(const plat_held_directories&) = delete;
  // Moved, the descriptors go with the list; assigned over, the old ones close.
  plat_held_directories(plat_held_directories&& from) noexcept : held(std::move(from.held)) {
    from.held.clear();
  }
  plat_held_directories& operator=(plat_held_directories&& from) noexcept;
  ~plat_held_directories();
};
// What the file functions remember while a visit or a tool's run lasts, so
// that a network volume is asked once for what does not change meanwhile:
// a directory's names and its spelling on disk, its owner, the volume's
// caching, and the file each open descriptor stands for.
struct plat_memory {
  std::vector<plat_directory_names> read_directories;
  std::vector<std::pair<std::string, std::string>> found_directories;  // as given, as on disk
  std::vector<plat_directory_owner> directory_owners;
  std::vector<plat_open_identity> open_identities;
  plat_held_directories held_directories;  // calls on their files walk one part
  std::string caching_dir;                 // the directory caching was asked for last
  plat_volume_caching caching;             // its answer
  bool caching_known = false;              // caching_dir and caching hold an answer
  unsigned unique_counter = 0;             // the last part of plat_create_unique's next name
};
// Hands `files` to the platform (platform.memory) while it is in scope and
// gives the platform back what it had after, so that no pointer outlives
// its owner.
struct plat_memory_lent {
  explicit plat_memory_lent(plat_memory& files) : before(platform.memory) {
    platform.memory = &files;
  }
  ~plat_memory_lent() { platform.memory = before; }
  plat_memory_lent(const plat_memory_lent&) = delete;
  plat_memory_lent& operator=(const plat_memory_lent&) = delete;
  plat_memory* before;
};

// Makes the next lookup of `path` learn from the file system itself which
// file the name stands for now. A file system shared between machines lets
// each machine remember names for a while, so a name another machine has
// since given to a new file may still lead here to the old one; an
// exclusive create is always checked with the file's server, and renews
// what this machine remembers of the name on the way. So when no file has
// the name, an empty one is made (*created true). PLAT_OK when a file has
// the name now.
plat_error plat_refresh_name(std::string_view path, bool* created);

// Renames `from` over `to`, each found without regard to case; with
// PLAT_EXACT_NAME in `flags` both are taken as given, with no look-up (for a
// rename that must come right after a step it commits, both names resolved
// before that step).
plat_error plat_rename(std::string_view from, std::string_view to, unsigned flags = 0);
plat_error plat_unlink(std::string_view path);
// The spelling a rename or a link gives the name `path`: that of a file
// that has the name in any letter case as its directory's names tell it
// (read at most once per visit, kept in step with this process's own
// changes), else the spelling given. No look-up of the name itself.
std::string plat_name_to_make(std::string_view path);
// Makes `to` a second name of `from` (replacing nothing: `to` must not exist).
plat_error plat_link(std::string_view from, std::string_view to);
// Flushes the directory that holds `path` (after a rename in it). False
// when the directory cannot be opened or the flush fails: the names changed
// in it may not survive a power cut.
bool plat_fsync_directory_of(std::string_view path, plat_error* error);
// True for an existing plain file only.
bool plat_file_exists(std::string_view path);

// Creates the directory `path`, named exactly as given; PLAT_OK when it is
// there afterwards (made now or before). One made now has its name flushed
// to disk (the directory that holds it) before PLAT_OK; PLAT_NOT_DURABLE
// when that flush failed. One made by root is given to the owner of the
// directory that holds it, as a file is.
plat_error plat_make_directory(std::string_view path);
// The names of the entries of directory `dir` (found without regard to
// case) that equal `name` without regard to case, as they are spelled on
// disk; empty when there are none or the directory cannot be read.
std::vector<std::string> plat_names_like(std::string_view dir, std::string_view name);

// Makes `path` the current directory (the sysop's tool takes a directory
// option).
plat_error plat_chdir(std::string_view path);
// The current directory's absolute path; empty when it cannot be had.
std::string plat_current_directory();

// Hands one line to the system log (syslog(3), ident "tolldoor", facility
// user, priority error): the record of last resort when the door's own
// error log cannot be written.
void plat_system_log(std::string_view line);

// The path as it exists on disk, each component found without regard to
// case; components that exist nowhere keep the given spelling. Backslashes
// become '/'.
std::string plat_resolve_path(std::string_view path);
// The same path from the root, for messages that must say where a file is
// whatever directory the reader is in: relative to the current directory,
// its directory part without "." and ".." (through links as the system
// follows them, where that directory exists).
std::string plat_full_path(std::string_view path);

// What the system says of a name (found without regard to case), for the
// sysop's check of the door's files: nothing is opened.
struct plat_file_facts {
  bool exists = false;     // something stands at the name (a link followed)
  bool directory = false;  // it is a directory
  bool regular = false;    // it is a plain file
  bool writable = false;   // this process may write it (a directory: create and rename in it)
  uint32_t owner = 0;      // its user and group
  uint32_t group = 0;
  int64_t size = 0;  // bytes
};
plat_file_facts plat_facts_of(std::string_view path);
// The user this process runs as (its effective user id).
uint32_t plat_user_id();
