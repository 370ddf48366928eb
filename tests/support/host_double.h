// A stand-in for today's host on Linux, for end-to-end tests of whole
// visits: it keeps a scratch tree the way that host keeps its files and
// runs the door the way it does.
//
// - Its drop file: xtrn.dat in lower case, LF line ends, control and data
//   directories as absolute paths longer than 80 characters, a caller
//   exempt from time limits (86,400 seconds), line 31 0.
// - It starts the door on a pseudo-terminal in the door's directory with
//   the node directory on the command line; SBBSNODE names another node, as
//   the host's one process sets it for all its nodes at once.
// - It hangs up with SIGHUP, SIGTERM about 5 s later and SIGKILL 5 s after
//   that, and notes which signals the door needed.
// - It applies MODUSER.DAT to its user record with its own reading rules
//   (each line read with its line end, a hex reader that stops only at a
//   blank), and reads telegrams and node messages under the only names it
//   opens, msgs/NNNN.msg and msgs/nNNN.msg.
//
// It shares no code with the door: what it reads is what that host reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/door_process.h"
#include "tests/support/host_files.h"
#include "tests/support/scratch_tree.h"

namespace support {

// ---- MODUSER.DAT as today's host applies it ------------------------------

// The part of a user record that MODUSER.DAT changes.
struct host_user {
  int64_t credits = 0;
  int level = 20;
  uint32_t flags[4] = {};  // flag sets 1 to 4, bit 0 = A ... bit 25 = Z
  uint32_t exemptions = 0;
  uint32_t restrictions = 0;
  uint32_t expiry = 0;  // seconds since 1970; 0 none
  int64_t minutes = 0;
  bool operator==(const host_user&) const = default;
};
void PrintTo(const host_user& user, std::ostream* os);  // for GoogleTest

// The bits of a flag set for letters "AB..." (others ignored).
uint32_t flag_bits(std::string_view letters);

// Applies the bytes of a MODUSER.DAT to `user` by today's host's rules:
// each line read with its line end as at most 80 bytes; line 1 credits
// added; line 2 the level, only when it starts with a digit and is below
// 90; lines 4-7 and 10-11 flag sets (a line holding "-" removes its
// letters, any other adds them); line 8 the expiry, when it starts with a
// hexadecimal digit, read by a reader that stops only at the end or a
// blank (any other byte counts as a digit: low four bits, plus 9 when bit
// 6 is set), kept to 32 bits; line 9 minutes added.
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

// How the host's hang-up sequence went.
struct host_hangup {
  exit_status status;                // how the door ended
  bool needed_sigterm = false;       // still running about 5 s after SIGHUP
  bool needed_sigkill = false;       // still running 5 s after SIGTERM
  std::chrono::milliseconds took{};  // from SIGHUP to the door's end
};

// The drop file as today's host writes it for `caller`: the same lines as
// make_xtrn, each ending in LF alone.
std::string make_xtrn_today(const xtrn_fields& caller);

class host_double {
 public:
  // Moves the tree's control and data directories under a directory of a
  // long name, as a host keeps them anywhere, so their paths on lines 5 and
  // 6 are over 80 characters.
  explicit host_double(scratch_tree& tree);

  std::string ctrl_dir() const { return ctrl_; }  // absolute, ending in '/'
  std::string data_dir() const { return data_; }  // absolute, ending in '/'

  // Writes node n's drop file for `caller` (its node number, directories
  // and, unless given, a day's time are filled in) and removes a
  // MODUSER.DAT of any spelling left in the node directory.
  void write_drop_file(int node, xtrn_fields caller);
  // The sample caller of node n (the sysop on 1, JOHN DOE on 2), exempt
  // from time limits, on a plain terminal.
  static xtrn_fields sample_caller(int node);

  // Starts the door for node n as the host does.
  std::unique_ptr<door_process> start_door(int node);

  // The host's hang-up sequence; returns once the door has ended.
  static host_hangup hang_up(door_process& door);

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
  scratch_tree& tree_;
  std::string ctrl_;
  std::string data_;
};

}  // namespace support
