// A stand-in for today's host on Linux, for end-to-end tests of whole
// visits: it keeps a scratch tree the way that host keeps its files and
// runs the door the way it does, its unkind parts included, so that a
// visit that passes under it passes under the host.
//
// It writes the drop file, starts the door, hangs up and reads what the
// door wrote as that host does; doc/developers.md ("The stand-in for
// today's host") lists each of its ways.
//
// It shares no code with the door: what it reads is what that host reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/door_process.h"
#include "tests/support/host_files.h"
#include "tests/support/scratch_tree.h"

namespace support {

// ---- MODUSER.DAT as today's host applies it ------------------------------

// The part of a user record that MODUSER.DAT changes, in the host's types.
struct host_user {
  uint32_t credits = 0;
  uint32_t free_credits = 0;  // spent first when credits are taken
  uint8_t level = 20;
  uint32_t flags[4] = {};  // flag sets 1 to 4, bit 0 = A ... bit 25 = Z
  uint32_t exemptions = 0;
  uint32_t restrictions = 0;
  uint32_t expiry = 0;  // seconds since 1970; 0 none
  uint32_t minutes = 0;
  bool operator==(const host_user&) const = default;
};
void PrintTo(const host_user& user, std::ostream* os);  // for GoogleTest

// The bits of a flag set for letters "AB..." or "ab..." (others ignored).
uint32_t flag_bits(std::string_view letters);

// Applies the bytes of a MODUSER.DAT to `user` by today's host's rules,
// each line read with its line end as at most 80 bytes:
// - line 1 credits, read as atol into a 32-bit int (past 2^31 it wraps),
//   added with a 32-bit wrap or, when negative, taken from the free
//   credits first and then from the credits, stopping at 0;
// - line 2 the level through atoi, only when it starts with a digit and is
//   below 90, stored in 8 bits (-1 is 255);
// - lines 4-7 and 10-11 flag sets, letters of either case (a line holding
//   "-" removes them, any other adds them);
// - line 8 the expiry, when it starts with a hexadecimal digit, read by a
//   reader that stops only at the end or a blank (any other byte counts as
//   a digit: low four bits, plus 9 when bit 6 is set), kept to 32 bits;
// - line 9 minutes, read as line 1, the sum clamped at 0.
void apply_moduser_as_host(std::string_view bytes, host_user& user);

// ---- A lock held by another process --------------------------------------

// The bytes a held_lock covers; a length of 0 runs to the end of the file
// (the whole file, from offset 0).
struct lock_range {
  off_t start = 0;
  off_t length = 0;
};

// A child process holding a write lock (an open-file description lock, as
// every node's door and the host take) on `range` of `path`, created when
// missing, through its own open of the file: POSIX locks never conflict
// within one process, so a competing node must be another one. The lock is
// held until released or destroyed, or for hold_ms when that is given.
class held_lock {
 public:
  // Returns once the lock is held; throws otherwise.
  explicit held_lock(const std::string& path, lock_range range = {}, int hold_ms = -1);
  ~held_lock() { release(); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
  void release();  // lets go (the child ends); safe to call twice

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
};

// ---- Today's host and its visits ----------------------------------------

// The host's two waits of a hang-up: from SIGHUP to SIGTERM and from
// SIGTERM to SIGKILL. Each is 4.0 to 5.5 s (whole seconds counted by a
// loop polled every 500 ms).
struct hangup_waits {
  std::chrono::milliseconds to_sigterm{4000};
  std::chrono::milliseconds to_sigkill{4000};
};
inline constexpr hangup_waits SHORTEST_WAITS{std::chrono::milliseconds{4000},
                                             std::chrono::milliseconds{4000}};
hangup_waits drawn_waits();  // each of 4.0, 4.5, 5.0 and 5.5 s at random

// Why the host hung up.
enum class hangup_cause {
  none,        // it did not: the door ended by itself
  caller,      // the caller hung up
  interrupt,   // the sysop set the node's interrupt bit
  inactivity,  // no key for the inactivity limit
  time_up,     // the caller's time ran out
};

// How the host's hang-up sequence went.
struct host_hangup {
  hangup_cause cause = hangup_cause::none;
  exit_status status;                // how the door ended
  bool needed_sigterm = false;       // still running one wait after SIGHUP
  bool needed_sigkill = false;       // still running one wait after SIGTERM
  std::chrono::milliseconds took{};  // from SIGHUP to the door's end
  hangup_waits waits;                // the waits it used
};
std::string describe(const host_hangup& h);  // for failure messages

// Bit 0004h of a node record's misc: the sysop asks for the node's program
// to be interrupted.
inline constexpr uint16_t NODE_INTERRUPT = 0x0004;

// What the host watches while the door runs, besides the caller's line.
struct host_watch {
  // The node's record is read (without a lock) this often for the
  // interrupt bit.
  std::chrono::milliseconds interrupt_poll{2000};
  // No key from the caller for this long (the host's default: 10 minutes).
  std::chrono::milliseconds inactivity{600000};
  // The entry checks time left: the caller's seconds from the drop file,
  // counted from the door's start.
  bool checks_time_left = false;
  // How long to watch at most: a door still running then is hung up on as
  // by its caller.
  std::chrono::milliseconds limit{60000};
};

// How the sysop set up the door's entry, where it may vary.
struct host_entry {
  bool lower_case_drop_file = false;  // xtrn.dat instead of XTRN.DAT
};

// The drop file as today's host writes it for `caller`, the flag lines from
// his `record`.
std::string make_xtrn_today(const xtrn_fields& caller, const host_user& record = {});

class host_double {
 public:
  // Moves the tree's control and data directories under a directory of a
  // long name, as a host keeps them anywhere, so their paths on lines 5 and
  // 6 are over 80 characters.
  explicit host_double(scratch_tree& tree, host_entry entry = {});

  std::string ctrl_dir() const { return ctrl_; }  // absolute, ending in '/'
  std::string data_dir() const { return data_; }  // absolute, ending in '/'
  std::string node_file() const { return ctrl_ + "node.dab"; }

  // Writes node n's drop file for `caller` (its node number and the
  // directories are filled in) and removes a drop file or MODUSER.DAT of
  // any spelling left in the node directory.
  void write_drop_file(int node, xtrn_fields caller, const host_user& record = {});
  // The sample caller of node n (the sysop on 1, JOHN DOE on 2), exempt
  // from time limits, on a plain terminal; JOHN DOE may not run the
  // sysop's program, whose name his drop file leaves blank.
  static xtrn_fields sample_caller(int node);

  // Starts the door for node n as the host does, for the caller of its
  // latest drop file.
  std::unique_ptr<door_process> start_door(int node);

  // The host's hang-up sequence; returns once the door has ended.
  static host_hangup hang_up(door_process& door, hangup_waits waits = drawn_waits(),
                             hangup_cause cause = hangup_cause::caller);

  // Relays the door of node n (reads its output, as the host passes it to
  // the caller) until it ends by itself or the host hangs up for one of
  // `watch`'s causes, with `waits`. Inactivity counts from the call: call
  // it after the caller's last key.
  host_hangup run_until_hang_up(door_process& door, int node, const host_watch& watch,
                                hangup_waits waits = drawn_waits());

  // The sysop's interrupt of node n: sets its interrupt bit under the
  // record's lock.
  void interrupt_node(int node);

  // After the door: applies node n's MODUSER.DAT (any spelling) to `user`
  // and deletes it, as the host does; false when there was none.
  bool apply_moduser(int node, host_user& user);

  // ---- The host's mark of a user record it changed ----
  // Applying MODUSER.DAT changes the user's record on disk, not the copy a
  // node keeps in memory, and marks the record updated by setting misc bit
  // HOST_USER_UPDATED in the node record of the first node (the lowest
  // number) where the user is on line, in use or quiet. Before its next
  // prompt a node's menu reads its own node record and, when the bit is set
  // there, re-reads the user's record from disk and clears the bit; the
  // next drop file is written from that copy.
  static constexpr uint16_t HOST_USER_UPDATED = 0x0040;
  // After the door on node n: applies its MODUSER.DAT (any spelling) to
  // `on_disk`, deletes it and marks the first node where user `user_number`
  // is on line; false when there was none.
  bool apply_moduser_and_mark(int node, int user_number, host_user& on_disk);
  // Before node n's next prompt: when its node record holds the mark,
  // `copy` becomes `on_disk` and the mark is cleared; true when it re-read.
  bool reread_when_marked(int node, const host_user& on_disk, host_user& copy);

  // What the host would show: user n's telegrams, node n's messages (empty
  // when the file is missing), by the host's exact names.
  std::string telegrams(int user) const;
  std::string node_messages(int node) const;

 private:
  struct node_run {
    xtrn_fields caller;
    std::chrono::steady_clock::time_point started;
  };
  scratch_tree& tree_;
  host_entry entry_;
  std::string ctrl_;
  std::string data_;
  std::map<int, node_run> nodes_;
};

}  // namespace support
