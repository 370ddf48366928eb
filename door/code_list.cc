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
constexpr int LOCK_FILE_TRIES = 100;    // lock files found deleted or replaced, at most

// The backup becomes the list as it is now, before the new list replaces it.
bool make_backup(const code_list& list) {
  plat_unlink(list.backup_file);  // a missing backup is no error
  plat_error linked = plat_link(list.list_file, list.backup_file);
  if (linked == PLAT_OK) return true;
  // No second name possible (or no list): copy what the list holds.
  std::string bytes;
  code_list_status status = read_code_list(list.list_file, bytes);
  if (status == CODE_LIST_UNREADABLE) return false;
  return replace_file(list.backup_file, list.temp_file, bytes);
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

// Builds the disk bytes of a list without one code and without the short
// lines: each kept code followed by CR CR LF ("\r\n" through a text stream).
struct list_rewrite {
  char wanted[CODE_LENGTH];  // the code looked for, in upper case
  size_t wanted_length;
  char* to;                  // next free byte of the output
  int matches = 0;

  void take(const char* text, size_t length) {
    if (length < CODE_LENGTH) return;  // short lines are dropped
    if (length == wanted_length) {
      size_t i = 0;
      while (i < length && upper(uint8_t(text[i])) == uint8_t(wanted[i])) ++i;
      if (i == length) {
        ++matches;
        return;
      }
    }
    memcpy(to, text, length);
    memcpy(to + length, "\r\r\n", 3);
    to += length + 3;
  }
};

// The disk bytes of the list without `code` and without the short lines,
// in `out` (which is given room for them); returns their length.
size_t rewritten_list(std::string_view old_bytes, std::string_view code, int& matches,
                      std::unique_ptr<char[]>& out) {
  // Each kept code grows by at most three bytes (CR CR LF for one LF, or
  // for none when a long line is cut) and is at least seven characters.
  out.reset(new char[old_bytes.size() + old_bytes.size() / 2 + 16]);
  list_rewrite rewrite;
  rewrite.to = out.get();
  rewrite.wanted_length = std::min(code.size(), CODE_LENGTH);
  for (size_t i = 0; i < rewrite.wanted_length; ++i) rewrite.wanted[i] = char(upper(uint8_t(code[i])));
  if (code.size() != CODE_LENGTH) rewrite.wanted_length = 0;  // matches nothing

  const char* begin = old_bytes.data();
  const char* end = begin + old_bytes.size();
  const char* p = begin;
  code_line_scanner scanner;
  scanner.data = old_bytes;
  while (p < end) {
    // The usual line: code bytes only, then CRs and an LF, within one piece.
    const char* q = p;
    const char* limit = p + std::min<size_t>(size_t(end - p), PIECE_MAX - 1);
    while (q < limit && is_code_byte(uint8_t(*q))) ++q;
    const char* e = q;
    while (e < end && *e == '\r') ++e;
    if (e < end && *e == '\n') {
      rewrite.take(p, size_t(q - p));
      p = e + 1;
      continue;
    }
    // Anything else (a TAB, blanks, a long line, Ctrl-Z, the last line
    // without its LF): one piece the general way.
    scanner.position = size_t(p - begin);
    code_piece piece;
    if (!next_code_piece(scanner, piece)) break;
    std::string_view kept = code_of_piece(piece.text);
    rewrite.take(kept.data(), kept.size());
    if (scanner.ended) break;
    p = begin + scanner.position;
  }
  matches = rewrite.matches;
  return size_t(rewrite.to - out.get());
}

}  // namespace

// ---- The lock -------------------------------------------------------------

code_list_lock::~code_list_lock() { unlock_code_list(*this); }

void unlock_code_list(code_list_lock& lock) {
  plat_close(lock.directory_fd);  // closing the files drops their locks
  plat_close(lock.fd);
  lock.fd = lock.directory_fd = -1;
}

namespace {

using lock_wait_fn = bool (*)(int fd, uint32_t wait_ms);

// Waits for a lock on `fd`: quietly for a moment, then, when `show_wait`,
// telling the caller once why he waits.
bool wait_for_lock(lock_wait_fn take, int fd, const code_list& list, uint32_t patience_ms,
                   bool show_wait, bool& told) {
  uint32_t quiet = patience_ms < LOCK_QUIET_MS ? patience_ms : LOCK_QUIET_MS;
  if (take(fd, quiet)) return true;
  if (show_wait && !told) {
    out_printf("\r\n\1h\1yOne moment, the %s code list is in use...\1n", list.name);
    out_flush();
  }
  bool had = patience_ms > quiet && take(fd, patience_ms - quiet);
  if (show_wait && !told) out_printf("\r\n");
  told = true;
  return had;
}

// The lock file's lock, on the file that has the name now. -1 when the
// file cannot be opened or the lock was not had in time.
int lock_lock_file(const code_list& list, uint32_t patience_ms, bool show_wait, bool& told) {
  // Each new try follows a deletion or replacement of the lock file while
  // this node waited; only a sysop clearing lock files over and over makes
  // more than one or two.
  for (int tries = 0; tries < LOCK_FILE_TRIES; ++tries) {
    int fd = plat_open(list.lock_file, PLAT_READ_WRITE | PLAT_CREATE, PLAT_DENY_NONE, nullptr);
    if (fd < 0) return -1;
    if (!wait_for_lock(plat_lock_file, fd, list, patience_ms, show_wait, told)) {
      plat_close(fd);
      return -1;
    }
    if (plat_same_file(fd, list.lock_file)) return fd;
    plat_close(fd);  // a lock on a file that no longer has the name keeps nobody out
  }
  return -1;
}

}  // namespace

bool lock_code_list(code_list_lock& lock, const code_list& list, uint32_t patience_ms,
                    bool show_wait) {
  unlock_code_list(lock);
  bool told = false;
  lock.fd = lock_lock_file(list, patience_ms, show_wait, told);
  if (lock.fd < 0) return false;
  // The directory's lock is always taken last, so no node waits for it
  // while holding what another one waits for.
  lock.directory_fd = plat_open_directory_of(list.lock_file);
  if (lock.directory_fd < 0 ||
      !wait_for_lock(plat_lock_directory, lock.directory_fd, list, patience_ms, show_wait,
                     told)) {
    unlock_code_list(lock);
    return false;
  }
  return true;
}

// ---- Reading --------------------------------------------------------------

code_list_status read_code_list(std::string_view path, std::string& bytes) {
  bytes.clear();
  plat_error error = PLAT_OK;
  int fd = plat_open(path, PLAT_READ, PLAT_DENY_NONE, &error);
  if (fd < 0) return error == PLAT_NOT_FOUND ? CODE_LIST_MISSING : CODE_LIST_UNREADABLE;
  int64_t length = plat_file_length(fd);
  if (length < 0) {
    plat_close(fd);
    return CODE_LIST_UNREADABLE;
  }
  // Read the whole file in one go; keep reading past the length in case the
  // file grew (an append by a command that does not take the lock).
  bytes.resize(size_t(length) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    long got = plat_read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      plat_close(fd);
      bytes.clear();
      return CODE_LIST_UNREADABLE;
    }
    if (got == 0) break;
    filled += size_t(got);
  }
  plat_close(fd);
  bytes.resize(filled);
  return CODE_LIST_READ;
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

long count_code_lines(std::string_view path) {
  std::string bytes;
  code_list_status status = read_code_list(path, bytes);
  if (status == CODE_LIST_UNREADABLE) return -1;
  code_line_scanner scanner;
  scanner.data = bytes;
  code_piece piece;
  long count = 0;
  while (next_code_piece(scanner, piece)) ++count;
  return count;
}

// ---- Changing -------------------------------------------------------------

code_list_install replace_code_list(const code_list& list, std::string_view bytes) {
  // Every writer of the list holds its lock while its temporary file
  // exists, so any found now were left by a door that was killed.
  plat_remove_unique_files(list.temp_file);
  replacement_file file;
  if (!replacement_write(file, list.temp_file, bytes) || !make_backup(list) ||
      replacement_install(file, list.list_file) != PLAT_OK)
    return CODE_LIST_NOT_INSTALLED;
  return CODE_LIST_INSTALLED;
}

take_result take_code(const code_list& list, std::string_view code) {
  take_result result{TAKE_UNAVAILABLE, 0};
  code_list_lock lock;
  if (!lock_code_list(lock, list)) return result;
  std::string old_bytes;
  if (read_code_list(list.list_file, old_bytes) == CODE_LIST_UNREADABLE) return result;
  std::unique_ptr<char[]> new_bytes;
  size_t length = rewritten_list(old_bytes, code, result.matches, new_bytes);
  bool installed =
      replace_code_list(list, std::string_view(new_bytes.get(), length)) == CODE_LIST_INSTALLED;
  if (result.matches > 0)
    result.outcome = installed ? TAKE_SOLD : TAKE_UNAVAILABLE;
  else
    result.outcome = TAKE_NOT_IN_LIST;  // the tidy-up may have failed; nothing was at stake
  return result;
}
