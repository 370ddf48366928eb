#include "store/code_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "store/locked_file.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/text_file.h"

const code_list code_list_10 = {
    "1000zuzi.dat", "1000zuzi.tmp", "1000zuzi.!!!",          "1000zuzi.lck", "1000zuzi.cfg",
    10.0f,          REDEEMED_10,    "* INVALID $10 CODE * ", "$10",
};
const code_list code_list_25 = {
    "2500zuzi.dat", "2500zuzi.tmp", "2500zuzi.!!!",          "2500zuzi.lck", "2500zuzi.cfg",
    25.0f,          REDEEMED_25,    "* INVALID $25 CODE * ", "$25",
};

const code_list* code_list_for_state(int16_t redeem_state) {
  if (redeem_state == REDEEMED_10) return &code_list_10;
  if (redeem_state == REDEEMED_25) return &code_list_25;
  return nullptr;
}

const code_list* code_list_of_price(std::string_view price) {
  if (price == "10") return &code_list_10;
  if (price == "25") return &code_list_25;
  return nullptr;
}

namespace {

// The backup becomes the list as it is now, before the new list replaces
// it.
bool make_backup(const code_list& list, plat_error* error) {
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

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - ('a' - 'A')) : c; }

// The usual line of a list, a code of seven characters and CR CR LF, is
// looked at as one number: its seven bytes, read with the CR after them
// (which is then masked off).
constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t CODE_HIGHS = 0x0080808080808080ull;  // the top bit of each of the seven
constexpr uint64_t NO_CODE = ~uint64_t(0);              // equals no code's number

uint64_t code_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little)
    return word & 0x00FFFFFFFFFFFFFFull;
  else
    return word >> 8;
}

// True when each of the seven bytes stays in a code: above 0x20 and below
// 0x7F, so nothing is cut or trimmed off the line. (A byte of 80h or more
// may carry into the next one, but fails itself.)
bool all_code_bytes(uint64_t word) {
  return (~word & (word + ONES * 0x5F) & ~(word + ONES) & CODE_HIGHS) == CODE_HIGHS;
}

// The seven code bytes with a to z in capitals.
uint64_t upper_word(uint64_t word) {
  uint64_t lower = (word + ONES * 0x1F) & ~(word + ONES * 0x05) & CODE_HIGHS;  // a to z
  return word - (lower >> 2);
}

// The list is rewritten through two fixed buffers: what is read, and what
// is to be written. Neither is cleared before use.
constexpr size_t READ_BLOCK = size_t(1) << 20;   // bytes of the list read at a time
constexpr size_t WRITE_BLOCK = size_t(1) << 18;  // bytes gathered before a write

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
    bool long_stretch = length >= WRITE_BLOCK / 2;
    if (used + length <= WRITE_BLOCK && (used > 0 || !long_stretch)) {
      std::memcpy(buffer.get() + used, data, length);
      used += length;
      return;
    }
    // What is gathered goes first, so the new list keeps the old one's
    // order; topped up from the new bytes to a whole buffer, so that no
    // write is a small one.
    if (used > 0) {
      size_t head = WRITE_BLOCK - used;
      std::memcpy(buffer.get() + used, data, head);
      used = WRITE_BLOCK;
      flush();
      data += head;
      length -= head;
    }
    if (length >= WRITE_BLOCK / 2) {
      write(data, length);
      return;
    }
    std::memcpy(buffer.get(), data, length);
    used = length;
  }
};

// The code looked for, in upper case; a typed code of any other length
// than seven matches nothing.
struct wanted_code {
  char text[CODE_LENGTH + 1] = {};  // and a byte over, for code_word
  size_t length = 0;
  uint64_t word = NO_CODE;  // as upper_word gives a usual line's code

  explicit wanted_code(std::string_view code) {
    length = code.size() == CODE_LENGTH ? CODE_LENGTH : 0;
    for (size_t i = 0; i < length; ++i) text[i] = char(upper(uint8_t(code[i])));
    if (length == CODE_LENGTH) word = code_word(text);
  }
  bool matches(std::string_view code) const {
    if (code.size() != length) return false;
    size_t i = 0;
    while (i < length && upper(uint8_t(code[i])) == uint8_t(text[i])) ++i;
    return i == length;
  }
};

// Takes one code out of a list, piece by piece: every kept code is
// followed by CR CR LF ("\r\n" through a text stream); short lines and the
// code's own lines are dropped. Lines that stand in the block read just as
// they are written back (the code, CR CR LF) go out as one stretch of the
// block's own bytes.
struct list_rewrite {
  kept_output& out;
  const wanted_code wanted;
  int matches = 0;
  const char* kept_from = nullptr;  // the stretch of the block kept as it stands,
  const char* kept_to = nullptr;    // not yet put out

  // The usual line here; any other in take_other.
  void take(const text_piece& piece) {
    uint64_t word;
    if (piece.stored.size() != CODE_LENGTH + 3 || piece.text.size() != CODE_LENGTH ||
        !all_code_bytes(word = code_word(piece.text.data())))
      return take_other(piece);
    if (upper_word(word) == wanted.word) {
      ++matches;
      return;
    }
    keep_as_stored(piece.stored);
  }
  void keep_as_stored(std::string_view stored) {
    if (stored.data() != kept_to) {
      end_stretch();
      kept_from = kept_to = stored.data();
    }
    kept_to += stored.size();
  }
  void end_stretch() {
    out.put(kept_from, size_t(kept_to - kept_from));
    kept_from = kept_to = nullptr;
  }
  [[gnu::noinline]] void take_other(const text_piece& piece) {
    std::string_view kept = code_of_piece(piece.text);
    if (kept.size() < CODE_LENGTH) return;
    if (wanted.matches(kept)) {
      ++matches;
      return;
    }
    if (kept.size() == piece.text.size() && piece.stored.size() == kept.size() + 3)
      return keep_as_stored(piece.stored);  // a longer code, CR CR LF
    end_stretch();
    out.put(kept.data(), kept.size());
    out.put("\r\r\n", 3);
  }
};

// Streams the open list `in` into `next` without `code`, counting the
// code's lines in `matches`; false on a read failure. A write failure drops
// `next`, so that it cannot be installed, and the reading goes on: whether
// the code was there still tells a wrong code from a lost sale.
bool rewrite_list(int in, replacement_file& next, std::string_view code, int& matches,
                  plat_error* error) {
  kept_output out{next};
  list_rewrite rewrite{out, wanted_code(code)};
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(READ_BLOCK);
  piece_reader reader;
  do {
    long got = plat_read(in, block.get(), READ_BLOCK, error);
    if (got < 0) return false;
    piece_feed(reader, std::string_view(block.get(), size_t(got)), got == 0);
    piece_each(reader, CODE_PIECE_LIMIT, [&](const text_piece& piece) { rewrite.take(piece); });
    rewrite.end_stretch();  // the block is read anew
  } while (piece_wants_more(reader));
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

bool is_lock_failure(const plat_error& error) {
  return error == PLAT_BUSY || error == PLAT_UNLOCKABLE || error == PLAT_STALE_CACHES;
}

std::string lock_failure_text(const code_list& list, const plat_error& error) {
  if (error == PLAT_STALE_CACHES) return stale_caches_text(list.list_file);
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

bool lock_code_list(visit_runtime& rt, code_list_lock& lock, const code_list& list,
                    uint32_t patience_ms, bool show_wait, plat_error* error,
                    bool make_missing_list) {
  unlock_code_list(lock);
  // Another machine's change may stay unseen here whatever is locked: the
  // list is better left alone than changed from an old copy.
  if (plat_directory_caches_stale(list.list_file)) return plat_fail(error, PLAT_STALE_CACHES);
  bool told = false;
  plat_error failure;
  if (!lock_named_file(rt, list.lock_file, list.name, patience_ms, show_wait, told, lock.file,
                       failure)) {
    unlock_code_list(lock);
    return plat_fail(error, failure);
  }
  // The list's lock is always taken after the lock file's, so no node
  // waits for it while holding what another one waits for. A list that
  // cannot be opened for writing, or a missing one that is not to be made,
  // is guarded by the lock file alone; reading it tells the caller what is
  // wrong.
  if (!lock_named_file(rt, list.list_file, list.name, patience_ms, show_wait, told, lock.list,
                       failure, make_missing_list) &&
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

plat_error read_locked_list(const code_list_lock& lock, const code_list& list, std::string& bytes) {
  if (!lock.list.is_open()) return read_code_list(list.list_file, bytes);
  plat_error error;
  if (plat_seek(lock.list.fd, 0, &error) && read_all(lock.list.fd, bytes, &error)) return PLAT_OK;
  return plat_error_as(PLAT_UNREADABLE, error);
}

std::string_view code_of_piece(std::string_view text) { return trimmed_line(text); }

namespace {

long count_lines_of(int fd, plat_error* error) {
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(READ_BLOCK);
  piece_reader reader;
  long count = 0;
  do {
    long got = plat_read(fd, block.get(), READ_BLOCK, error);
    if (got < 0) return -1;
    piece_feed(reader, std::string_view(block.get(), size_t(got)), got == 0);
    count += piece_count(reader, CODE_PIECE_LIMIT);
  } while (piece_wants_more(reader));
  return count;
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

// Step 2 of replace_code_list, for a new list written to `next`: flushed,
// the list made the backup, the new list renamed over it. `next` stays
// open; the directory is not flushed yet.
plat_error rename_code_list(const code_list& list, replacement_file& next) {
  plat_error error;
  if (!replacement_flush(next, &error) || !make_backup(list, &error))
    return plat_error_as(PLAT_NOT_WRITTEN, error);
  plat_error renamed = replacement_rename(next, list.list_file);
  return renamed == PLAT_OK ? renamed : plat_error_as(PLAT_NOT_WRITTEN, renamed);
}

// Step 3: the list's directory flushed, which makes the renames last.
plat_error flush_list_directory(const code_list& list) {
  plat_error error;
  if (plat_fsync_directory_of(list.list_file, &error)) return PLAT_OK;
  return plat_error_as(PLAT_NOT_DURABLE, error);
}

// Steps 2 and 3 of replace_code_list; the old backup is kept open in
// `old_backup`, so that its space is freed when the caller lets it go
// rather than now.
plat_error install_code_list(const code_list& list, replacement_file& next,
                             file_descriptor& old_backup) {
  old_backup = open_for_reading(list.backup_file, DISCARD_ERROR);  // none is no error
  plat_error renamed = rename_code_list(list, next);
  return renamed == PLAT_OK ? flush_list_directory(list) : renamed;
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

take_result take_code(visit_runtime& rt, const code_list& list, std::string_view code,
                      const take_mark_fn& before_install) {
  take_result result{TAKE_UNAVAILABLE, 0, {}};
  // Every call under the lock is one that each door waiting for it waits
  // out (a round trip to the server each on a shared volume), so what can
  // be done before or after it is: the old backup is opened before (held
  // so that its space is freed after the lock; should another node replace
  // it meanwhile, the one found under the lock is freed there, nothing
  // worse), and the new list is closed and its directory flushed after.
  file_descriptor old_backup = open_for_reading(list.backup_file, DISCARD_ERROR);
  code_list_lock lock;
  if (!lock_code_list(rt, lock, list, CODE_LIST_LOCK_PATIENCE_MS, SHOW_LOCK_WAIT, &result.error,
                      KEEP_MISSING_LIST))
    return result;
  replacement_file next;  // dropped before the lock on the way out: removed under it
  // The list is read through the locked file itself; opened by name only
  // where it could not be locked.
  plat_error error = PLAT_OK;
  file_descriptor unlocked;
  if (!lock.list.is_open()) unlocked = open_for_reading(list.list_file, &error);
  int in = lock.list.is_open() ? lock.list.fd : unlocked.fd;
  if (in < 0 || !plat_seek(in, 0, &error)) {  // missing, or unreadable: untouched
    result.error = error == PLAT_NOT_FOUND ? error : plat_error_as(PLAT_UNREADABLE, error);
    return result;
  }
  remove_left_temporaries(list);
  plat_error written;  // when the new file cannot be made or written, the rewrite only counts
  replacement_begin(next, list.temp_file, &written);
  if (!rewrite_list(in, next, code, result.matches, &written)) {
    result.error = plat_error_as(PLAT_UNREADABLE, written);
    return result;
  }
  unlocked.reset();
  if (result.matches > 0 && before_install && !before_install(list, code, &result.error))
    return result;
  plat_error installed = rename_code_list(list, next);
  // The directory is flushed once the lock is let go. The next node may
  // meanwhile read the new list and rename its own over it: its list is
  // built on this one, so whichever rename a power cut keeps, the code is
  // out of the list or the caller's record puts it back. The sale counts
  // only once the flush is done; should it fail, the record puts the code
  // back, as for a flush under the lock.
  unlock_code_list(lock);
  next.file.reset();
  if (installed == PLAT_OK) installed = flush_list_directory(list);
  if (installed != PLAT_OK)
    result.error = written == PLAT_OK ? installed : plat_error_as(PLAT_NOT_WRITTEN, written);
  if (result.matches > 0)
    result.outcome = installed == PLAT_OK ? TAKE_SOLD : TAKE_UNAVAILABLE;
  else
    result.outcome = TAKE_NOT_IN_LIST;  // the tidy-up may have failed; nothing was at stake
  return result;
}

// ---- Adding and counting ------------------------------------------------

std::string add_failure(const code_list& list, add_result result, const plat_error& error) {
  switch (result) {
    case ADD_DONE: return "";
    case ADD_ALREADY_LISTED: return "it is in the list already";
    case ADD_FAILED: break;
  }
  if (is_lock_failure(error)) return lock_failure_text(list, error);
  if (error == PLAT_UNREADABLE)
    return std::string("it cannot be read: ") + plat_error_reason(error);
  return std::string("it cannot be rewritten: ") + plat_error_reason(error);
}

add_result add_code_to_list(visit_runtime& rt, const code_list& list, std::string_view code,
                            bool refuse_listed, uint32_t patience_ms, bool show_wait,
                            plat_error* error) {
  file_descriptor old_backup;  // dropped after the lock: its space is freed outside it
  code_list_lock lock;
  if (!lock_code_list(rt, lock, list, patience_ms, show_wait, error)) return ADD_FAILED;
  std::string bytes;
  plat_error read = read_locked_list(lock, list, bytes);
  if (read == PLAT_UNREADABLE) {
    plat_fail(error, read);
    return ADD_FAILED;
  }
  std::string text(code);
  text += "\r\n";
  piece_reader reader;
  piece_feed(reader, bytes, true);
  text_piece piece;
  const std::string wanted = upper_case(code);
  while (piece_next(reader, piece, CODE_PIECE_LIMIT)) {
    if (refuse_listed && upper_case(code_of_piece(piece.text)) == wanted) return ADD_ALREADY_LISTED;
    text += piece.text;
    if (piece.line_end) text += '\n';
  }
  plat_error written = replace_code_list(list, text_to_disk(text), old_backup);
  if (written == PLAT_OK) return ADD_DONE;
  plat_fail(error, written);
  return ADD_FAILED;
}

bool count_code_list(visit_runtime& rt, const code_list& list, long& count, bool show_wait,
                     plat_error* error) {
  code_list_lock lock;
  if (!lock_code_list(rt, lock, list, CODE_LIST_LOCK_PATIENCE_MS, show_wait, error)) return false;
  plat_error read;
  count = count_locked_list(lock, list, &read);
  return count >= 0 || plat_fail(error, plat_error_as(PLAT_UNREADABLE, read));
}

std::string put_code_back(visit_runtime& rt, const code_list& list, std::string_view code,
                          uint32_t patience_ms, bool show_wait) {
  plat_error error;
  add_result result = add_code_to_list(rt, list, code, true, patience_ms, show_wait, &error);
  return result == ADD_ALREADY_LISTED ? "" : add_failure(list, result, error);
}
