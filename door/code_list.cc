#include "door/code_list.h"

#include <cstring>

#include "runtime/output.h"
#include "runtime/platform.h"

const code_list code_list_10 = {
    "1000zuzi.dat", "1000zuzi.tmp", "1000zuzi.!!!", "1000zuzi.lck", "1000zuzi.cfg",
    10.0f,          1,              "* INVALID $10 CODE * ",        "$10",
};
const code_list code_list_25 = {
    "2500zuzi.dat", "2500zuzi.tmp", "2500zuzi.!!!", "2500zuzi.lck", "2500zuzi.cfg",
    25.0f,          2,              "* INVALID $25 CODE * ",        "$25",
};

const code_list* code_list_for_state(int16_t redeem_state) {
  if (redeem_state == 1) return &code_list_10;
  if (redeem_state == 2) return &code_list_25;
  return nullptr;
}

namespace {

constexpr uint8_t CTRL_Z = 0x1A;
constexpr size_t PIECE_MAX = 79;        // characters per read of a list line
constexpr uint32_t LOCK_QUIET_MS = 400; // waited for before the caller is told

// Writes all of `bytes` to a new (or emptied) file and flushes it to disk.
bool write_whole_file(std::string_view path, std::string_view bytes) {
  int fd = plat_open(path, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_DENY_NONE, nullptr);
  if (fd < 0) return false;
  bool ok = plat_write(fd, bytes.data(), bytes.size()) == long(bytes.size()) && plat_fsync(fd);
  plat_close(fd);
  return ok;
}

// Step 1 of install_code_list: the backup becomes the list as it is now.
bool make_backup(const code_list& list) {
  plat_unlink(list.backup_file);  // a missing backup is no error
  plat_error linked = plat_link(list.list_file, list.backup_file);
  if (linked == PLAT_OK) return true;
  // No second name possible (or no list): copy what the list holds.
  std::string bytes;
  code_list_status status = read_code_list(list.list_file, bytes);
  if (status == CODE_LIST_UNREADABLE) return false;
  return write_whole_file(list.backup_file, bytes);
}

bool flush_to_disk(std::string_view path) {
  int fd = plat_open(path, PLAT_READ, PLAT_DENY_NONE, nullptr);
  if (fd < 0) return false;
  bool ok = plat_fsync(fd);
  plat_close(fd);
  return ok;
}

bool is_trimmed(uint8_t c) { return c <= 0x20 || c >= 0x80; }

bool same_code(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// The list without `code` and without the short lines, as disk bytes.
std::string rewritten_list(std::string_view old_bytes, std::string_view code, int& matches) {
  std::string out;
  out.reserve(old_bytes.size() + old_bytes.size() / 4 + 16);
  code_line_scanner scanner;
  scanner.data = old_bytes;
  std::string_view piece;
  matches = 0;
  while (next_code_piece(scanner, piece)) {
    std::string_view kept = code_of_piece(piece);
    if (same_code(kept, code)) {
      ++matches;
    } else if (kept.size() >= CODE_LENGTH) {
      out.append(kept);
      out.append("\r\r\n");  // "\r\n" through a text stream
    }
  }
  return out;
}

}  // namespace

// ---- The lock -------------------------------------------------------------

code_list_lock::~code_list_lock() { unlock_code_list(*this); }

void unlock_code_list(code_list_lock& lock) {
  if (lock.fd >= 0) plat_close(lock.fd);  // closing the file drops its lock
  lock.fd = -1;
}

bool lock_code_list(code_list_lock& lock, const code_list& list, uint32_t patience_ms) {
  unlock_code_list(lock);
  int fd = plat_open(list.lock_file, PLAT_READ_WRITE | PLAT_CREATE, PLAT_DENY_NONE, nullptr);
  if (fd < 0) return false;
  uint32_t quiet = patience_ms < LOCK_QUIET_MS ? patience_ms : LOCK_QUIET_MS;
  if (!plat_lock_file(fd, quiet)) {
    out_printf("\r\n\1h\1yOne moment, the %s code list is in use...\1n", list.name);
    out_flush();
    bool had = patience_ms > quiet && plat_lock_file(fd, patience_ms - quiet);
    out_printf("\r\n");
    if (!had) {
      plat_close(fd);
      return false;
    }
  }
  lock.fd = fd;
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

bool next_code_piece(code_line_scanner& scanner, std::string_view& piece) {
  std::string_view data = scanner.data;
  size_t at = scanner.position;
  if (scanner.ended || at >= data.size()) return false;
  // Usual case: the piece is a run of plain bytes up to and with its LF.
  size_t n = 0;
  size_t room = data.size() - at;
  const char* start = data.data() + at;
  while (n < room && n < PIECE_MAX) {
    char c = start[n];
    if (c == '\r' || c == char(CTRL_Z)) break;
    ++n;
    if (c == '\n') {
      scanner.position = at + n;
      piece = std::string_view(start, n);
      return true;
    }
  }
  if (n == PIECE_MAX || n == room) {
    scanner.position = at + n;
    piece = std::string_view(start, n);
    return true;
  }
  // A CR or Ctrl-Z inside: copy the piece without its CRs.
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
    out.push_back(c);
    if (c == '\n') break;
  }
  scanner.position = at;
  piece = out;
  return !out.empty();
}

std::string_view code_of_piece(std::string_view piece) {
  size_t tab = piece.find('\t');
  if (tab != std::string_view::npos) piece = piece.substr(0, tab);
  size_t end = piece.size();
  while (end > 0 && is_trimmed(uint8_t(piece[end - 1]))) --end;
  return piece.substr(0, end);
}

long count_code_lines(std::string_view path) {
  std::string bytes;
  code_list_status status = read_code_list(path, bytes);
  if (status == CODE_LIST_UNREADABLE) return -1;
  code_line_scanner scanner;
  scanner.data = bytes;
  std::string_view piece;
  long count = 0;
  while (next_code_piece(scanner, piece)) ++count;
  return count;
}

// ---- Changing -------------------------------------------------------------

code_list_install install_code_list(const code_list& list) {
  if (!flush_to_disk(list.temp_file) || !make_backup(list) ||
      plat_rename(list.temp_file, list.list_file) != PLAT_OK) {
    plat_unlink(list.temp_file);
    return CODE_LIST_NOT_INSTALLED;
  }
  plat_fsync_directory_of(list.list_file);
  return CODE_LIST_INSTALLED;
}

take_result take_code(const code_list& list, std::string_view code) {
  take_result result{TAKE_UNAVAILABLE, 0};
  code_list_lock lock;
  if (!lock_code_list(lock, list)) return result;
  std::string old_bytes;
  if (read_code_list(list.list_file, old_bytes) == CODE_LIST_UNREADABLE) return result;
  std::string new_bytes = rewritten_list(old_bytes, code, result.matches);
  old_bytes = std::string();
  bool installed = false;
  if (write_whole_file(list.temp_file, new_bytes))
    installed = install_code_list(list) == CODE_LIST_INSTALLED;
  else
    plat_unlink(list.temp_file);
  if (result.matches > 0)
    result.outcome = installed ? TAKE_SOLD : TAKE_UNAVAILABLE;
  else
    result.outcome = TAKE_NOT_IN_LIST;  // the tidy-up may have failed; nothing was at stake
  return result;
}
