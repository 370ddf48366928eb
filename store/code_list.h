// The two code lists, 1000zuzi.dat ($10) and 2500zuzi.dat ($25): one code of
// seven characters per line, in the door's current directory, shared by the
// copies of the door on every node.
//
// Every command that changes a list (redemption, import, adding a code)
// does so under the list's lock and in the same way:
//
//   file_descriptor old_backup;                        // outlives the lock
//   code_list_lock lock;
//   if (!lock_code_list(lock, code_list_10)) ...;      // busy or no lock file
//   ... read list.list_file, make the new contents ...
//   if (replace_code_list(code_list_10, new_bytes, old_backup) != PLAT_OK) ...;
//   // lock released when `lock` goes out of scope, then the old backup freed
//
// (A redemption, take_code, does the same while it streams the list into
// its new copy, never holding either whole.)
//
// The lock is taken on a lock file beside the list (1000zuzi.lck), then on
// the list file itself, both record locks, each counted only while the name
// still gives the locked file (doc/developers.md, "The code lists' locks",
// tells why). It must never be held across a wait for the caller's keys.
//
// replace_code_list keeps the list's name present at every instant: a node
// that opens the list at any moment finds either the old contents or the new
// ones, never no list and never a half-written one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/piece_reader.h"
#include "runtime/platform.h"
#include "runtime/visit_runtime.h"
#include "store/locked_file.h"

constexpr size_t CODE_LENGTH = 7;  // characters of a code

// A list's number, which is also the visit's redeem_state after a sale
// from it.
constexpr int16_t REDEEMED_10 = 1;  // a $10 code
constexpr int16_t REDEEMED_25 = 2;  // a $25 code

// The names are held in the description itself, not pointed to, so that
// the two lists' descriptions are read-only data of the program.
struct code_list {
  char list_file[16];     // "1000zuzi.dat": the codes not yet sold
  char temp_file[16];     // "1000zuzi.tmp": starts the names of the new contents being
                          // written (each writer's own, "1000zuzi.tmp.<pid>-<n>")
  char backup_file[16];   // "1000zuzi.!!!": the list as it was before the last change
  char lock_file[16];     // "1000zuzi.lck": locked while the list is being changed
  char level_file[16];    // "1000zuzi.cfg": the levels sold for this price
  float price;            // 10.0 or 25.0
  int16_t redeem_state;   // REDEEMED_10 or REDEEMED_25
  char bad_code_tag[24];  // "* INVALID $10 CODE * ": starts a bad-code log line
  char name[4];           // "$10": used in messages to the caller
};
extern const code_list code_list_10;
extern const code_list code_list_25;

// The list of a redeem_state (REDEEMED_10, REDEEMED_25); null for any other value.
const code_list* code_list_for_state(int16_t redeem_state);
// The list of a price as the records write it ("10", "25"); null for any
// other.
const code_list* code_list_of_price(std::string_view price);

// ---- The lock -------------------------------------------------------------

// Holds a list's lock while it is alive (the lock file stays open; closing
// it drops the lock). A visit that ends while a lock is held or waited for
// (the caller found gone as he is told of the wait) lets it go as its end
// unwinds the holder, before the closing runs: the locks of this process
// conflict with each other too, so a closing that found them held would
// wait for its own lock.
struct code_list_lock {
  file_descriptor file;  // the open lock file; not open when not held
  file_descriptor list;  // the list file, locked too; not open when it cannot be
                         // opened for writing (then the lock file alone guards it)

  code_list_lock() = default;
  code_list_lock(const code_list_lock&) = delete;
  code_list_lock& operator=(const code_list_lock&) = delete;
  ~code_list_lock();
};

// Takes the list's exclusive lock, creating the lock file when missing,
// waiting for at most `patience_ms` in all. False when the lock file cannot
// be opened or the lock was not had in time; the caller then changes
// nothing, and *error (may be null) says why: PLAT_BUSY (another program
// held it all the while), PLAT_UNLOCKABLE (the lock file cannot be opened
// or made; the system's reason with it) or PLAT_STALE_CACHES. A lock
// already held by `lock` is released first. Nothing is written to the
// screen unless the caller asks for it with SHOW_LOCK_WAIT: then, when
// another node holds the lock for more than a moment, a short line tells
// the caller to wait ("One moment, the $10 code list is in use...").
// A missing list is made empty, to have a file to lock, unless the caller
// asks for KEEP_MISSING_LIST: the lock file alone is then locked, and the
// list stays missing.
constexpr uint32_t CODE_LIST_LOCK_PATIENCE_MS = 30000;
// The same, by a program finishing what a dead one left in flight at its start.
constexpr uint32_t LEFT_RECORD_PATIENCE_MS = 5000;
constexpr bool SHOW_LOCK_WAIT = true;
constexpr bool KEEP_MISSING_LIST = false;
bool lock_code_list(visit_runtime& rt, code_list_lock& lock, const code_list& list,
                    uint32_t patience_ms, bool show_wait, plat_error* error,
                    bool make_missing_list = true);
// True for the failures of lock_code_list.
bool is_lock_failure(const plat_error& error);
// Releases the lock now (dropping the holder does it too); safe when not
// held.
void unlock_code_list(code_list_lock& lock);
// Why lock_code_list failed, for the sysop: a shared volume whose clients
// keep caches; the lock file's name, the system's reason and what to do
// about it (most often it was made by root and must be given to the doors'
// user); or another program held the lock all the while.
std::string lock_failure_text(const code_list& list, const plat_error& error);

// ---- Reading --------------------------------------------------------------

// Reads the whole list file into `bytes` (raw bytes, line ends as on disk).
// PLAT_OK; PLAT_NOT_FOUND, with empty bytes, for a missing file (an empty
// list); PLAT_UNREADABLE, with the system's reason, when the file exists
// but could not be opened or read.
plat_error read_code_list(std::string_view path, std::string& bytes);

// The same as read_code_list for the list under its lock, read through the locked file: the
// list as the last node that changed it left it.
plat_error read_locked_list(const code_list_lock& lock, const code_list& list, std::string& bytes);

// A list is read as a text stream in pieces of at most this many characters
// counting the LF (piece_reader.h): a line longer than 78 characters comes
// back as more than one piece, as the door has always read it. Every
// reader of a list (the rewrite, the count, the add, the import, the
// sysop's tool) reads it so.
constexpr size_t CODE_PIECE_LIMIT = 79;

// Calls `use(piece)` for each piece of a whole list's bytes (or of an ID
// file's, which is read the same way), in order.
template <typename Use>
void each_list_piece(std::string_view bytes, Use&& use) {
  piece_reader reader;
  piece_feed(reader, bytes, true);
  piece_each(reader, CODE_PIECE_LIMIT, use);
}

// A piece's text as a code: cut at its first TAB, trailing bytes of value
// 0x20 or less or 0x80 or more removed.
std::string_view code_of_piece(std::string_view text);

// Counts a list's pieces as above (blank and short lines count too).
// A missing list counts 0; -1 when it exists but cannot be read, *error
// (may be null) then saying why.
long count_code_lines(std::string_view path, plat_error* error);
// The same for the list under its lock.
long count_locked_list(const code_list_lock& lock, const code_list& list, plat_error* error);

// ---- Changing -------------------------------------------------------------

// Makes `bytes` (disk bytes, line ends as they are to be stored) the list,
// under the list's lock: a new temporary file, flushed; the list becomes
// the backup too; the temporary file renamed over the list, the directory
// flushed (doc/developers.md, "Replacing a code list", gives the steps).
// `old_backup` is given the old backup, open, so that its disk space is
// freed only when the caller drops it, after the lock.
// PLAT_OK when the new bytes are the list and backup_file holds the old
// one. When any step fails the list is left as it was, the temporary file
// is removed and PLAT_NOT_WRITTEN returned with the system's reason:
// whatever the caller meant to take out of the list (a sold code) is still
// in it. Only a failed flush of the directory after the rename
// (PLAT_NOT_DURABLE, a failed write all the same) leaves the new list in
// place.
plat_error replace_code_list(const code_list& list, std::string_view bytes,
                             file_descriptor& old_backup);

// ---- Taking a sold code out ------------------------------------------------

enum take_outcome : int {
  TAKE_SOLD = 0,     // the code was in the list and the list without it is in place
  TAKE_NOT_IN_LIST,  // no line matched
  TAKE_UNAVAILABLE,  // list busy, unreadable or not replaced: nothing taken, nothing sold
};

struct take_result {
  take_outcome outcome;
  int matches;       // lines that held the code (all gone when TAKE_SOLD)
  plat_error error;  // with TAKE_UNAVAILABLE: what failed (lock_code_list's failures,
                     // PLAT_UNREADABLE, PLAT_NOT_WRITTEN, PLAT_NOT_DURABLE, or the mark's)
};

// The locked read-rewrite-install of one attempt: every line whose code
// equals `code` (seven characters, letter case ignored) is left out, as is
// every line whose code has six characters or fewer; every other code is
// kept, trimmed, each ending CR CR LF. The list is rewritten whether or not
// a line matched, streamed through fixed buffers. A code counts as sold
// only once the rewritten list has replaced the old one. A missing list is
// not made (TAKE_UNAVAILABLE with PLAT_NOT_FOUND); an unreadable one is
// left untouched (TAKE_UNAVAILABLE).
// When the code was found, `before_install` (when given) runs under the
// lock before the new list is put in place; when it returns false (with
// *error set) nothing is taken. TAKE_UNAVAILABLE after it has run may
// still leave the code out of the list (a directory not flushed after the
// rename): the caller's record then puts it back. A wait for the lock is
// told on the screen (SHOW_LOCK_WAIT).
using take_mark_fn =
    std::function<bool(const code_list& list, std::string_view code, plat_error* error)>;
take_result take_code(visit_runtime& rt, const code_list& list, std::string_view code,
                      const take_mark_fn& before_install = {});

// ---- Adding and counting ------------------------------------------------

enum add_result {
  ADD_DONE,            // the list now starts with the code
  ADD_ALREADY_LISTED,  // refused: a line of the list holds the code already
  ADD_FAILED,          // nothing changed; the error says why
};

// Under the list's lock: the new list is `code` on a line of its own, then
// the old list's lines as a text stream reads them, in their old order; the
// old list stays behind as the backup. Whatever fails, the list is as it
// was. The caller has checked the code. With `refuse_listed` a code that a
// line of the list holds already (letter case ignored, as a caller's code
// is matched) is not added again (the sysop's tool); keys { and } add it
// all the same. The lock is waited for `patience_ms` at most, told on the
// screen only with `show_wait` (lock_code_list). With ADD_FAILED, *error
// (may be null) holds one of lock_code_list's failures (the lock was not
// had), PLAT_UNREADABLE (the list exists but could not be read), or
// PLAT_NOT_WRITTEN or PLAT_NOT_DURABLE (the new list could not be written
// or put in place).
add_result add_code_to_list(visit_runtime& rt, const code_list& list, std::string_view code,
                            bool refuse_listed, uint32_t patience_ms, bool show_wait,
                            plat_error* error);

// Counts the list's lines under its lock (blank and short lines included; a
// missing list has none), so that no change of another node is half seen.
// A wait for the lock is told on the screen only with `show_wait`. False,
// with *error (may be null) holding one of lock_code_list's failures or
// PLAT_UNREADABLE, when they could not be counted.
bool count_code_list(visit_runtime& rt, const code_list& list, long& count, bool show_wait,
                     plat_error* error);

// What went wrong with an add, for the sysop's log; empty when the code was
// added.
std::string add_failure(const code_list& list, add_result result, const plat_error& error);

// The same change as the add (keys { and }): puts a code
// that was taken out for a sale that never happened back at the head of its
// list, unless the list holds it already (so that doing it twice puts it
// back once), waiting for the lock `patience_ms` at most (told on the
// screen only with `show_wait`). Returns an empty text on success, else
// what went wrong (for the sysop's log).
std::string put_code_back(visit_runtime& rt, const code_list& list, std::string_view code,
                          uint32_t patience_ms = CODE_LIST_LOCK_PATIENCE_MS,
                          bool show_wait = false);
