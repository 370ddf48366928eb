#include "door/code_list.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/file_replace.h"
#include "runtime/output.h"
#include "runtime/platform.h"

const code_list code_list_10 = {
    "1000zuzi.dat", "1000zuzi.tmp", "1000zuzi.!!!", "1000zuzi.lck", "1000zuzi.cfg",
    10.0f,          REDEEMED_10,    "* INVALID $10 CODE * ",        "$10",
};
const code_list code_list_25 = {
    "2500zuzi.dat", "2500zuzi.tmp", "2500zuzi.!!!", "2500zuzi.lck", "2500zuzi.cfg",
    25.0f,          REDEEMED_25,    "* INVALID $25 CODE * ",        "$25",
};

const code_list* code_list_for_state(int16_t redeem_state) {
  if (redeem_state == REDEEMED_10) return &code_list_10;
  if (redeem_state == REDEEMED_25) return &code_list_25;
  return nullptr;
}

namespace {

constexpr uint8_t CTRL_Z = 0x1A;
constexpr size_t PIECE_MAX = 79;        // characters per read of a list line
constexpr uint32_t LOCK_QUIET_MS = 400; // waited for before the caller is told
constexpr int LOCK_FILE_TRIES = 1000;   // locked files found deleted or replaced, at most

// The backup becomes the list as it is now, before the new list replaces
// it. The old backup is kept open in `old_backup`, so that its space is
// freed when the caller lets it go rather than now.
bool make_backup(const code_list& list, file_descriptor& old_backup, plat_error* error) {
  old_backup = open_for_reading(list.backup_file, nullptr);  // none is no error
  plat_unlink(list.backup_file);
  if (plat_link(list.list_file, list.backup_file) == PLAT_OK) return true;
  // No second name possible (or no list): copy what the list holds.
  file_descriptor current = open_for_reading(list.list_file, error);
  if (!current.is_open() && *error != PLAT_NOT_FOUND) return false;
  replacement_file copy;
  if (!replacement_begin(copy, list.temp_file, error) ||
      (current.is_open() && !replacement_append_file(copy, current.fd, error)))
    return false;
  plat_error installed = replacement_install(copy, list.backup_file);
  return installed == PLAT_OK || plat_fail(error, installed);
}

bool is_trimmed(uint8_t c) { return c <= 0x20 || c >= 0x80; }

// The bytes that end a run of plain characters in a list: LF, CR, Ctrl-Z.
constexpr struct run_enders {
  bool table[256] = {};
  constexpr run_enders() { table[uint8_t('\n')] = table[uint8_t('\r')] = table[CTRL_Z] = true; }
  constexpr bool operator[](uint8_t c) const { return table[c]; }
} ends_run;

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - ('a' - 'A')) : c; }

// A byte that stays in a code: above 0x20 and below 0x80 (so no TAB and no
// line end either).
bool is_code_byte(uint8_t c) { return uint8_t(c - 0x21) < 0x5F; }

// The list is rewritten through two fixed buffers: what is read, and what
// is to be written. Neither is cleared before use.
constexpr size_t READ_BLOCK = size_t(1) << 20;   // bytes of the list read at a time
constexpr size_t WRITE_BLOCK = size_t(1) << 18;  // bytes gathered before a write
// Bytes left unread at the end of a block while more may follow, so that a
// usual line is always seen whole.
constexpr size_t LOOKAHEAD = 256;

// The bytes of the new list, gathered into a fixed buffer; long stretches
// of the old list kept as they are go to the file straight from where they
// were read.
struct kept_output {
  replacement_file& file;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(WRITE_BLOCK);
  size_t used = 0;
  bool ok = true;
  plat_error error = PLAT_OK;  // why the first write failed

  bool write(const char* data, size_t length) {
    ok = ok && replacement_append(file, std::string_view(data, length), &error);
    return ok;
  }
  bool flush() {
    bool done = write(buffer.get(), used);
    used = 0;
    return done;
  }
  void put(const char* data, size_t length) {
    if (length == 0) return;
    if (used + length > WRITE_BLOCK) flush();
    if (length >= WRITE_BLOCK / 2) {
      write(data, length);
      return;
    }
    std::memcpy(buffer.get() + used, data, length);
    used += length;
  }
};

// Takes one code out of a list: every kept code is followed by CR CR LF
// ("\r\n" through a text stream); short lines and the code's own lines are
// dropped. Lines are read as a text stream delivers them (see
// next_code_piece), byte for byte the same across the blocks of a read.
struct list_rewrite {
  kept_output& out;
  char wanted[CODE_LENGTH] = {};  // the code looked for, in upper case
  size_t wanted_length = 0;  // 0: matches nothing
  int matches = 0;
  // A piece that does not look like a usual line, taken a byte at a time
  // (it may go on in the next block).
  char piece[PIECE_MAX] = {};
  size_t piece_length = 0;
  bool in_piece = false;
  bool ended = false;  // Ctrl-Z seen: nothing after it is read

  bool is_wanted(const char* text, size_t length) const {
    if (length != wanted_length) return false;
    size_t i = 0;
    while (i < length && upper(uint8_t(text[i])) == uint8_t(wanted[i])) ++i;
    return i == length;
  }
  // A code of a line that is not written as it stood.
  void take(const char* text, size_t length) {
    if (length < CODE_LENGTH) return;  // short lines are dropped
    if (is_wanted(text, length)) {
      ++matches;
      return;
    }
    out.put(text, length);
    out.put("\r\r\n", 3);
  }
  void end_piece() {
    in_piece = false;
    std::string_view kept = code_of_piece(std::string_view(piece, piece_length));
    take(kept.data(), kept.size());
  }
  // Goes on with the piece from `p`; returns where it stopped: after the
  // piece, or at `end` with the piece to be continued in the next block.
  const char* continue_piece(const char* p, const char* end, bool at_eof) {
    for (; p < end; ++p) {
      char c = *p;
      if (c == '\r') continue;
      if (c == char(CTRL_Z)) {
        ended = true;
        end_piece();
        return end;
      }
      if (c == '\n') {
        end_piece();
        return p + 1;
      }
      piece[piece_length++] = c;
      if (piece_length == PIECE_MAX) {
        end_piece();
        return p + 1;
      }
    }
    if (at_eof) end_piece();
    return p;
  }
};

// Rewrites the lines of one block of the list, [data, data + length);
// returns the number of bytes used. Unless the block is the last
// (`at_eof`), the last few bytes may be left for the next block.
size_t rewrite_block(list_rewrite& r, const char* data, size_t length, bool at_eof) {
  const char* p = data;
  const char* end = data + length;
  const char* run = p;  // start of the bytes kept as they stand, not yet put out
  while (p < end && !r.ended) {
    if (!r.in_piece) {
      if (!at_eof && size_t(end - p) < LOOKAHEAD) break;
      // The usual line: code bytes only, then CRs and an LF, within one
      // piece. Kept as it stands when it ends CR CR LF.
      const char* q = p;
      const char* limit = p + std::min<size_t>(size_t(end - p), PIECE_MAX - 1);
      while (q < limit && is_code_byte(uint8_t(*q))) ++q;
      const char* e = q;
      while (e < end && *e == '\r') ++e;
      if (e < end && *e == '\n') {
        size_t n = size_t(q - p);
        bool kept = n >= CODE_LENGTH && !r.is_wanted(p, n);
        if (!kept || e - q != 2) {
          r.out.put(run, size_t(p - run));
          r.take(p, n);
          run = e + 1;
        }
        p = e + 1;
        continue;
      }
      // Anything else (a TAB, blanks, a long line, Ctrl-Z, the last line
      // without its LF): one piece the general way.
      r.out.put(run, size_t(p - run));
      r.in_piece = true;
      r.piece_length = 0;
    }
    p = r.continue_piece(p, end, at_eof);
    run = p;
  }
  // A piece may have taken the whole of the block before: a last line
  // without its LF whose CRs, dropped as they come, reach the end of that
  // block. Nothing is left to read, but the line is still to be taken.
  if (at_eof && r.in_piece) r.end_piece();
  r.out.put(run, size_t(p - run));
  return size_t(p - data);
}

// Streams the open list `in` into `next` without `code`, counting the
// code's lines in `matches`; false on a read failure. A write failure drops
// `next`, so that it cannot be installed, and the reading goes on: whether
// the code was there still tells a wrong code from a lost sale.
bool rewrite_list(int in, replacement_file& next, std::string_view code, int& matches,
                  plat_error* error) {
  kept_output out{next};
  list_rewrite rewrite{out};
  rewrite.wanted_length = code.size() == CODE_LENGTH ? CODE_LENGTH : 0;
  for (size_t i = 0; i < rewrite.wanted_length; ++i) rewrite.wanted[i] = char(upper(uint8_t(code[i])));
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(READ_BLOCK);
  size_t held = 0;  // bytes left from the block before, at the start
  for (;;) {
    long got = plat_read(in, block.get() + held, READ_BLOCK - held, error);
    if (got < 0) return false;
    bool at_eof = got == 0;
    size_t length = held + size_t(got);
    size_t used = rewrite_block(rewrite, block.get(), length, at_eof);
    if (at_eof || rewrite.ended) break;
    held = length - used;
    memmove(block.get(), block.get() + used, held);
  }
  out.flush();
  if (!out.ok && *error == PLAT_OK) *error = out.error;  // the first failure is the reason
  matches = rewrite.matches;
  return true;
}

}  // namespace

// ---- The lock -------------------------------------------------------------

code_list_lock::~code_list_lock() { unlock_code_list(*this); }

void unlock_code_list(code_list_lock& lock) {
  lock.list.reset();  // closing the files drops their locks
  lock.file.reset();
}

namespace {

using lock_wait_fn = bool (*)(int fd, uint32_t wait_ms, plat_error* error);

// Waits for a lock on `fd`: quietly for a moment, then, when `show_wait`,
// telling the caller once why he waits.
bool wait_for_lock(lock_wait_fn take, int fd, const code_list& list, uint32_t patience_ms,
                   bool show_wait, bool& told, plat_error* error) {
  uint32_t quiet = patience_ms < LOCK_QUIET_MS ? patience_ms : LOCK_QUIET_MS;
  if (take(fd, quiet, error)) return true;
  if (show_wait && !told) {
    out_printf("\r\n\1h\1yOne moment, the %s code list is in use...\1n", list.name);
    out_flush();
  }
  bool had = patience_ms > quiet && take(fd, patience_ms - quiet, error);
  if (show_wait && !told) out_printf("\r\n");
  told = true;
  return had;
}

// True while the open file `fd` is the one that `path` names, as the file
// system says; a file made anew at the name means it had lost it.
bool still_named(int fd, std::string_view path) {
  bool created = false;
  return plat_refresh_name(path, &created) == PLAT_OK && !created && plat_same_file(fd, path);
}

// The lock of the file that `path` names now, as the file system says (an
// empty file is made when the name is free). A lock counts only once the
// locked file still has the name; else it is taken again on the file that
// has it. False with PLAT_UNLOCKABLE when what has the name cannot be
// opened for writing (a directory, no permission, a loop of links:
// anything but the name moving meanwhile); with PLAT_BUSY when the lock was
// not had in time.
bool lock_named_file(std::string_view path, const code_list& list, uint32_t patience_ms,
                     bool show_wait, bool& told, file_descriptor& locked, plat_error& failure) {
  // Each new try follows a deletion or replacement of the file while this
  // node looked it up or waited for it: one or two at most on one machine,
  // unless a sysop clears lock files over and over; more on a shared file
  // system, whose names move under a machine that remembers them.
  for (int tries = 0; tries < LOCK_FILE_TRIES; ++tries) {
    // Opened as this machine knows the name: an old file costs one more
    // try once it is locked, a round trip saved on every other lock.
    plat_error error = PLAT_OK;
    file_descriptor file(plat_open(path, PLAT_READ_WRITE, PLAT_DENY_NONE, &error));
    if (!file.is_open()) {
      if (error != PLAT_NOT_FOUND && error != PLAT_MOVED)
        return plat_fail(&failure, plat_error_as(PLAT_UNLOCKABLE, error));
      // Missing, or moved between the look-up and the open: made when
      // missing, and the name learnt anew.
      bool created = false;
      error = plat_refresh_name(path, &created);
      if (error != PLAT_OK && error != PLAT_NOT_FOUND && error != PLAT_MOVED)
        return plat_fail(&failure, plat_error_as(PLAT_UNLOCKABLE, error));
      continue;
    }
    // A file that lost its name meanwhile cannot be locked on a shared
    // file system (its server has let it go): that is no busy lock.
    bool had = plat_lock_file(file.fd, 0, &failure);
    if (!had && !still_named(file.fd, path)) continue;
    if (!had &&
        !wait_for_lock(plat_lock_file, file.fd, list, patience_ms, show_wait, told, &failure)) {
      if (!still_named(file.fd, path)) continue;
      return plat_fail(&failure, plat_error_as(PLAT_BUSY, failure));
    }
    if (still_named(file.fd, path)) {
      locked = std::move(file);
      return true;
    }
  }
  return plat_fail(&failure, plat_error_as(PLAT_BUSY, failure));
}

}  // namespace

bool is_lock_failure(const plat_error& error) {
  return error == PLAT_BUSY || error == PLAT_UNLOCKABLE || error == PLAT_STALE_CACHES;
}

std::string lock_failure_text(const code_list& list, const plat_error& error) {
  if (error == PLAT_STALE_CACHES)
    return std::string(list.list_file) + ": " + plat_error_reason(error);
  if (error == PLAT_BUSY)
    return std::string(list.lock_file) + ": the " + list.name +
           " code list was in use by another program for " +
           std::to_string(CODE_LIST_LOCK_PATIENCE_MS / 1000) + " seconds";
  std::string fault = std::string(list.lock_file) + ": " + plat_error_reason(error);
  if (!plat_access_denied(error)) return fault;
  if (!plat_file_exists(list.lock_file))
    return fault +
           "; the lock file cannot be made: the door's directory must belong to the "
           "user the doors run as";
  return fault + "; the lock file must belong to the user the doors run as: chown --reference=. " +
         list.lock_file + " in the door's directory";
}

bool lock_code_list(code_list_lock& lock, const code_list& list, uint32_t patience_ms,
                    bool show_wait, plat_error* error) {
  unlock_code_list(lock);
  // Another machine's change may stay unseen here whatever is locked: the
  // list is better left alone than changed from an old copy.
  if (plat_directory_caches_stale(list.list_file)) return plat_fail(error, PLAT_STALE_CACHES);
  bool told = false;
  plat_error failure;
  if (!lock_named_file(list.lock_file, list, patience_ms, show_wait, told, lock.file, failure)) {
    unlock_code_list(lock);
    return plat_fail(error, failure);
  }
  // The list's lock is always taken after the lock file's, so no node
  // waits for it while holding what another one waits for. A list that
  // cannot be opened for writing is guarded by the lock file alone; reading
  // it tells the caller what is wrong.
  if (!lock_named_file(list.list_file, list, patience_ms, show_wait, told, lock.list, failure) &&
      failure == PLAT_BUSY) {
    unlock_code_list(lock);
    return plat_fail(error, failure);
  }
  return true;
}

// ---- Reading --------------------------------------------------------------

plat_error read_code_list(std::string_view path, std::string& bytes) {
  plat_error error = read_whole_file(path, bytes);
  if (error == PLAT_OK || error == PLAT_NOT_FOUND) return error;
  return plat_error_as(PLAT_UNREADABLE, error);
}

file_descriptor open_locked_list(const code_list_lock& lock, const code_list& list,
                                 plat_error* error) {
  if (!lock.list.is_open()) return open_for_reading(list.list_file, error);
  *error = PLAT_OK;
  if (!plat_seek(lock.list.fd, 0, error)) {
    *error = plat_error_as(PLAT_FAILED, *error);
    return {};
  }
  file_descriptor copy(plat_duplicate(lock.list.fd, error));
  if (!copy.is_open()) *error = plat_error_as(PLAT_FAILED, *error);
  return copy;
}

plat_error read_locked_list(const code_list_lock& lock, const code_list& list, std::string& bytes) {
  if (!lock.list.is_open()) return read_code_list(list.list_file, bytes);
  plat_error error;
  if (plat_seek(lock.list.fd, 0, &error) && read_all(lock.list.fd, bytes, &error)) return PLAT_OK;
  return plat_error_as(PLAT_UNREADABLE, error);
}

bool next_code_piece(code_line_scanner& scanner, code_piece& piece) {
  std::string_view data = scanner.data;
  size_t at = scanner.position;
  if (scanner.ended || at >= data.size()) return false;
  const char* start = data.data() + at;
  size_t room = data.size() - at;
  // Usual case: plain characters, then the line end (LF, CR LF, CR CR LF).
  size_t n = 0;
  size_t limit = room < PIECE_MAX ? room : PIECE_MAX;
  while (n < limit && !ends_run[uint8_t(start[n])]) ++n;
  piece.text = std::string_view(start, n);
  piece.line_end = false;
  if (n == room || n == PIECE_MAX) {
    scanner.position = at + n;
    return true;
  }
  size_t end = n;
  while (end < room && start[end] == '\r') ++end;
  if (end == room || start[end] == '\n') {  // room for the LF: n is below PIECE_MAX
    piece.line_end = end < room;
    scanner.position = at + end + (piece.line_end ? 1 : 0);
    return n > 0 || piece.line_end;
  }
  if (start[end] == char(CTRL_Z)) {
    scanner.ended = true;
    return n > 0;
  }
  // A CR inside the line: copy the piece without its CRs.
  std::string& out = scanner.scratch;
  out.assign(start, n);
  at += n;
  while (at < data.size() && out.size() < PIECE_MAX) {
    char c = data[at++];
    if (c == '\r') continue;
    if (c == char(CTRL_Z)) {
      scanner.ended = true;
      break;
    }
    if (c == '\n') {
      piece.line_end = true;
      break;
    }
    out.push_back(c);
  }
  scanner.position = at;
  piece.text = out;
  return !out.empty() || piece.line_end;
}

std::string_view code_of_piece(std::string_view text) {
  size_t end = std::min(text.find('\t'), text.size());
  while (end > 0 && is_trimmed(uint8_t(text[end - 1]))) --end;
  return text.substr(0, end);
}

namespace {

// The LF bytes among eight bytes (exact: no byte is counted wrongly).
int lf_bytes(const char* p) {
  constexpr uint64_t ones = 0x0101010101010101ull, lows = 0x7F7F7F7F7F7F7F7Full;
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  uint64_t t = word ^ (ones * uint8_t('\n'));  // zero bytes where the LFs are
  uint64_t zero_high = ~(((t & lows) + lows) | t | lows);
  // One bit per LF at the bottom of its byte, summed into the top byte.
  return int((((zero_high >> 7) & ones) * ones) >> 56);
}

// Counts the pieces of a list block by block, as next_code_piece would
// cut them: a line of c characters (CRs aside) ended by an LF makes
// c / PIECE_MAX + 1 pieces, the last line without one (c + PIECE_MAX - 1) /
// PIECE_MAX.
struct piece_counter {
  static constexpr size_t TILE = 32;  // bytes looked at together for LFs
  long count = 0;
  size_t line_chars = 0;  // characters, CRs aside, of the line not yet ended

  void add_chars(const char* p, const char* e) {
    line_chars += size_t(e - p) - size_t(std::count(p, e, '\r'));
  }
  void end_line() {
    count += long(line_chars / PIECE_MAX) + 1;
    line_chars = 0;
  }
  void end_data() {
    count += long((line_chars + PIECE_MAX - 1) / PIECE_MAX);
    line_chars = 0;
  }
  // From the start of a line at `p`: counts the lines of a stretch of
  // tiles that each hold an LF, so that no line in it reaches 2 * TILE - 1
  // bytes and each is one piece. Returns the end of the stretch's last
  // line (p when there is no such stretch).
  const char* count_short_lines(const char* p, const char* stop) {
    const char* q = p;
    int lfs = 0, in_tile = 0;
    for (; size_t(stop - q) >= TILE; q += TILE) {
      in_tile = lf_bytes(q) + lf_bytes(q + 8) + lf_bytes(q + 16) + lf_bytes(q + 24);
      if (in_tile == 0) break;
      lfs += in_tile;
    }
    if (q == p) return p;
    const char* last_lf = static_cast<const char*>(memrchr(p, '\n', size_t(q - p)));
    count += lfs;
    return last_lf + 1;
  }
  // False once a Ctrl-Z has ended the data.
  bool add_block(const char* data, size_t length) {
    const char* stop = static_cast<const char*>(std::memchr(data, CTRL_Z, length));
    bool ended = stop != nullptr;
    if (!ended) stop = data + length;
    for (const char* p = data; p < stop;) {
      if (line_chars == 0) {
        const char* after = count_short_lines(p, stop);
        if (after != p) {
          p = after;
          continue;
        }
      }
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
      if (!lf) {
        add_chars(p, stop);
        break;
      }
      add_chars(p, lf);
      end_line();
      p = lf + 1;
    }
    return !ended;
  }
};

}  // namespace

namespace {

long count_lines_of(int fd, plat_error* error) {
  piece_counter counter;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(READ_BLOCK);
  for (;;) {
    long got = plat_read(fd, block.get(), READ_BLOCK, error);
    if (got < 0) return -1;
    if (got == 0 || !counter.add_block(block.get(), size_t(got))) break;
  }
  counter.end_data();
  return counter.count;
}

}  // namespace

long count_code_lines(std::string_view path, plat_error* error) {
  plat_error opened = PLAT_OK;
  file_descriptor file = open_for_reading(path, &opened);
  if (opened == PLAT_NOT_FOUND) return 0;
  if (!file.is_open()) {
    plat_fail(error, opened);
    return -1;
  }
  return count_lines_of(file.fd, error);
}

long count_locked_list(const code_list_lock& lock, const code_list& list, plat_error* error) {
  if (!lock.list.is_open()) return count_code_lines(list.list_file, error);
  return plat_seek(lock.list.fd, 0, error) ? count_lines_of(lock.list.fd, error) : -1;
}

// ---- Changing -------------------------------------------------------------

namespace {

// Steps 2 and 3 of replace_code_list, for a new list written to `next`.
plat_error install_code_list(const code_list& list, replacement_file& next,
                             file_descriptor& old_backup) {
  plat_error error;
  if (!replacement_finish(next, &error) || !make_backup(list, old_backup, &error))
    return plat_error_as(PLAT_NOT_WRITTEN, error);
  plat_error installed = replacement_install(next, list.list_file);
  if (installed == PLAT_OK || installed == PLAT_NOT_DURABLE) return installed;
  return plat_error_as(PLAT_NOT_WRITTEN, installed);
}

// Every writer of the list holds its lock while its temporary file exists,
// so any found now were left by a door that was killed.
void remove_left_temporaries(const code_list& list) { plat_remove_unique_files(list.temp_file); }

}  // namespace

plat_error replace_code_list(const code_list& list, std::string_view bytes,
                             file_descriptor& old_backup) {
  remove_left_temporaries(list);
  replacement_file next;
  plat_error error;
  if (!replacement_begin(next, list.temp_file, &error) || !replacement_append(next, bytes, &error))
    return plat_error_as(PLAT_NOT_WRITTEN, error);
  return install_code_list(list, next, old_backup);
}

take_result take_code(const code_list& list, std::string_view code, take_mark_fn before_install) {
  take_result result{TAKE_UNAVAILABLE, 0, {}};
  file_descriptor old_backup;  // dropped after the lock: its space is freed outside it
  code_list_lock lock;
  if (!lock_code_list(lock, list, CODE_LIST_LOCK_PATIENCE_MS, SHOW_LOCK_WAIT, &result.error))
    return result;
  plat_error error = PLAT_OK;
  file_descriptor current = open_locked_list(lock, list, &error);
  if (!current.is_open() && error != PLAT_NOT_FOUND) {  // unreadable: untouched
    result.error = plat_error_as(PLAT_UNREADABLE, error);
    return result;
  }
  remove_left_temporaries(list);
  replacement_file next;
  plat_error written;  // when the new file cannot be made or written, the rewrite only counts
  replacement_begin(next, list.temp_file, &written);
  // A missing list is an empty one: the new list is empty too.
  if (current.is_open() && !rewrite_list(current.fd, next, code, result.matches, &written)) {
    result.error = plat_error_as(PLAT_UNREADABLE, written);
    return result;
  }
  current.reset();
  if (result.matches > 0 && before_install && !before_install(list, code, &result.error))
    return result;
  plat_error installed = install_code_list(list, next, old_backup);
  if (installed != PLAT_OK)
    result.error = written == PLAT_OK ? installed : plat_error_as(PLAT_NOT_WRITTEN, written);
  if (result.matches > 0)
    result.outcome = installed == PLAT_OK ? TAKE_SOLD : TAKE_UNAVAILABLE;
  else
    result.outcome = TAKE_NOT_IN_LIST;  // the tidy-up may have failed; nothing was at stake
  return result;
}
