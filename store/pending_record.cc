#include "store/pending_record.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "door/code_import.h"
#include "door/code_maintenance.h"
#include "runtime/error_log.h"
#include "runtime/platform.h"
#include "runtime/text_file.h"

namespace {

// Room set aside in a new record for the lines that follow its first: a
// grant and a close with their lines, and the rest, several times over.
constexpr int64_t RECORD_ROOM = 4096;
// A new record's file taken by a program finishing records before its
// maker could lock it: waited for that long, and made anew that often.
constexpr uint32_t RECORD_LOCK_WAIT_MS = 200;
constexpr int RECORD_TRIES = 10;

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

bool number_of(std::string_view field, int64_t& value) {
  if (field.empty() || field.size() > 19) return false;
  value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

const code_list* list_of_price(std::string_view field) {
  if (field == "10") return &code_list_10;
  if (field == "25") return &code_list_25;
  return nullptr;
}

// What a record says, read from its whole lines.
struct record_reading {
  bool visit = false;   // the first line is a visit's
  bool import = false;  // the first line is an import's
  int64_t started = 0;
  std::string who;                      // "node N, user U" of a visit
  const code_list* list = nullptr;      // the take's or the import's list
  std::string code;                     // the code taken
  bool granted = false;                 // a grant not undone
  std::string log_path, telegram_path;  // of the grant
  std::string log_line, telegram;       // the lines to write (the close's once there)
  int64_t log_from = 0, telegram_from = 0;
  bool returned = false;
  std::string id_file;  // the import's
};

bool read_grant(const std::vector<std::string_view>& f, record_reading& r) {
  int64_t level = 0;
  return f.size() == 8 && number_of(f[1], level) && number_of(f[2], r.log_from) &&
         number_of(f[3], r.telegram_from) && from_hex(f[4], r.log_path) &&
         from_hex(f[5], r.log_line) && from_hex(f[6], r.telegram_path) &&
         from_hex(f[7], r.telegram);
}

bool read_close(const std::vector<std::string_view>& f, record_reading& r) {
  return f.size() == 5 && number_of(f[1], r.log_from) && number_of(f[2], r.telegram_from) &&
         from_hex(f[3], r.log_line) && from_hex(f[4], r.telegram);
}

// One line into `r`; false for a line this reader does not know (the
// record is then left alone).
bool read_line(std::string_view line, bool first, record_reading& r) {
  std::vector<std::string_view> f = fields_of(line);
  if (f.empty()) return false;
  std::string_view word = f[0];
  if (first) {
    if (word == "visit" && f.size() == 4 && number_of(f[1], r.started)) {
      r.visit = true;
      r.who = "node " + std::string(f[2]) + ", user " + std::string(f[3]);
      return true;
    }
    r.import = word == "import" && f.size() == 4 && number_of(f[1], r.started) &&
               (r.list = list_of_price(f[2])) != nullptr && from_hex(f[3], r.id_file);
    return r.import;
  }
  if (!r.visit) return false;
  if (word == "take" && f.size() == 3 && (r.list = list_of_price(f[1])) != nullptr) {
    r.code = f[2];
    return true;
  }
  if (word == "grant") return (r.granted = read_grant(f, r));
  if (word == "ungrant") {
    r.granted = false;
    return true;
  }
  if (word == "close") return r.granted && read_close(f, r);
  if (word == "returned") return (r.returned = true);
  return false;
}

// The whole lines of a record's bytes; false when one is not understood.
bool read_record(std::string_view bytes, record_reading& r) {
  bool first = true;
  for (size_t at = 0; at < bytes.size();) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) break;  // cut off by the death of its writer
    if (!read_line(bytes.substr(at, lf - at), first, r)) return false;
    first = false;
    at = lf + 1;
  }
  return true;
}

// Does what the record of a dead program left undone; true when all of it
// is done. What was done goes to the error log.
bool finish_reading(const record_reading& r, const std::string& path, uint32_t patience_ms) {
  if (r.import) {
    if (!finish_interrupted_import(*r.list, r.id_file, patience_ms)) return false;
    log_error("Import of %s into %s, cut off half way, completed from the record %s",
              r.id_file.c_str(), r.list->list_file, path.c_str());
    return true;
  }
  if (!r.visit || !r.list || r.returned) return true;  // no code at stake, or back already
  if (r.granted) {
    bool logged = append_once(r.log_path, r.log_line, r.log_from, patience_ms, true);
    bool told = append_once(r.telegram_path, r.telegram, r.telegram_from, patience_ms, false);
    if (logged && told)
      log_error("Sale of code %s recorded in %s and the sysop's telegram from the record %s (%s)",
                r.code.c_str(), r.log_path.c_str(), path.c_str(), r.who.c_str());
    return logged && told;
  }
  std::string fault = put_code_back(*r.list, r.code, patience_ms, SHOW_LOCK_WAIT);
  if (!fault.empty()) return false;
  log_error("Code %s put back at the top of %s from the record %s (%s): no level was granted",
            r.code.c_str(), r.list->list_file, path.c_str(), r.who.c_str());
  return true;
}

// A record whose owner has died, locked by this process.
struct left_record {
  file_descriptor file;
  std::string path;
  record_reading reading;
};

// Locks and reads the record at `path`; false when its owner is alive, the
// file has gone, or it cannot be read or understood.
bool take_left_record(const std::string& path, left_record& left) {
  left.file.reset(plat_open(path, PLAT_READ_WRITE, PLAT_DENY_NONE, nullptr));
  // A lock had on a file another program has finished and deleted
  // meanwhile is on no record.
  if (!left.file.is_open() || !plat_lock_file(left.file.fd, 0, DISCARD_ERROR) ||
      !plat_same_file(left.file.fd, path))
    return false;
  std::string bytes;
  left.path = path;
  return read_all(left.file.fd, bytes, DISCARD_ERROR) && read_record(bytes, left.reading);
}

// Where a piece of `text` begins that ends `tail` (at a line's start, at
// `from` or later): the text's first bytes, perhaps followed by zero bytes
// instead of the rest, or zero bytes alone, as an append left it that a
// power cut tore. npos when the tail ends otherwise.
size_t torn_piece_at(std::string_view tail, std::string_view text, size_t from) {
  size_t zeros = tail.find_last_not_of('\0');
  size_t kept_end = zeros == std::string_view::npos ? 0 : zeros + 1;
  for (size_t at = from; at < tail.size(); ++at) {
    if (at > 0 && tail[at - 1] != '\n') continue;
    if (tail.size() - at > text.size()) continue;  // longer than the text: no piece of it
    size_t kept = kept_end > at ? kept_end - at : 0;
    if (text.substr(0, kept) == tail.substr(at, kept)) return at;
  }
  return std::string_view::npos;
}

// Appended whole at the file's end (a line its writer's death cut short
// comes off first) and flushed; at the length the record knows, while it
// knows it, so that no look-up of the file's length goes to the disk.
bool append_record_line(pending_record& record, std::string_view line, plat_error* error) {
  std::string bytes(line);
  bytes += '\n';
  if (record.length < 0) return append_whole(record.file.fd, bytes, true, error);
  record.length = append_at(record.file.fd, bytes, record.length, error);
  return record.length >= 0;
}

}  // namespace

std::string to_hex(std::string_view bytes) {
  if (bytes.empty()) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += digits[uint8_t(c) >> 4];
    out += digits[uint8_t(c) & 15];
  }
  return out;
}

bool from_hex(std::string_view field, std::string& bytes) {
  bytes.clear();
  if (field == "-") return true;
  if (field.empty() || field.size() % 2 != 0) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < field.size(); i += 2) {
    int high = digit(field[i]), low = digit(field[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += char(high * 16 + low);
  }
  return true;
}

bool pending_begin(pending_record& record, std::string_view first_line, plat_error* error) {
  pending_end(record);
  for (int tries = 0; tries < RECORD_TRIES; ++tries) {
    record.file.reset(plat_create_unique(PENDING_RECORD_BASE, &record.path, error));
    if (!record.file.is_open()) {
      record.path.clear();
      return false;
    }
    // A program finishing records may have found the new, empty file
    // before this lock: it holds the file for a moment and, finding
    // nothing in it, deletes it. Then it is no record, and another is made.
    if (!plat_lock_file(record.file.fd, RECORD_LOCK_WAIT_MS, error) ||
        !plat_same_file(record.file.fd, record.path)) {
      pending_leave(record);
      continue;
    }
    record.length = 0;  // new, and locked before anyone could write to it
    bool made = plat_reserve_space_at(record.file.fd, 0, RECORD_ROOM, error) &&
                append_record_line(record, first_line, error) &&
                plat_fsync_directory_of(record.path, error);
    if (!made) pending_end(record);
    return made;
  }
  return false;
}

bool pending_mark(pending_record& record, std::string_view line, plat_error* error) {
  if (!record.file.is_open()) return plat_fail(error, PLAT_FAILED);
  return append_record_line(record, line, error);
}

void pending_end(pending_record& record) {
  if (!record.path.empty()) plat_unlink(record.path);
  record.path.clear();
  record.file.reset();
  record.length = -1;
}

void pending_leave(pending_record& record) {
  record.path.clear();
  record.file.reset();
  record.length = -1;
}

bool append_once(std::string_view path, std::string_view text, int64_t from, uint32_t patience_ms,
                 bool door_log) {
  // The telegram file goes by the host's exact name (a file of an older
  // spelling is the next telegram's to move); a log by the sysop's name in
  // any letter case, as the door appends to it.
  unsigned exact = door_log ? 0 : PLAT_EXACT_NAME;
  // The host's msgs/ is made when missing, as the door makes it for a
  // telegram: the door that died may have died before it made it.
  size_t slash = path.rfind('/');
  if (!door_log && slash != std::string_view::npos && slash > 0 &&
      plat_make_directory(path.substr(0, slash)) != PLAT_OK)
    return false;
  file_descriptor file(
      plat_open(path, PLAT_READ_WRITE | PLAT_CREATE | PLAT_APPEND | PLAT_DURABLE_NAME | exact,
                PLAT_DENY_NONE, nullptr));
  if (!file.is_open() || !plat_lock_file(file.fd, patience_ms, DISCARD_ERROR)) return false;
  int64_t length = plat_file_length(file.fd, DISCARD_ERROR);
  if (length < 0) return false;
  if (from > length) from = 0;  // shortened since: emptied or rotated
  // From the byte before, which tells whether a match there starts a line.
  int64_t start = from > 0 ? from - 1 : 0;
  std::string tail;
  if (!plat_seek(file.fd, start, DISCARD_ERROR) || !read_all(file.fd, tail, DISCARD_ERROR))
    return false;
  std::string bytes = text_to_disk(text);
  for (size_t at = tail.find(bytes, size_t(from - start)); at != std::string::npos;
       at = tail.find(bytes, at + 1))
    if (at == 0 || tail[at - 1] == '\n') return true;
  // The log's broken last line comes off in append_whole; the telegram
  // file's bytes are the host's, and only a piece of this very text, torn
  // by a power cut, comes off.
  if (!door_log) {
    size_t torn = torn_piece_at(tail, bytes, size_t(from - start));
    if (torn != std::string::npos && !plat_truncate(file.fd, start + int64_t(torn), DISCARD_ERROR))
      return false;
  }
  return append_whole(file.fd, bytes, door_log, DISCARD_ERROR);
}

void complete_pending_records(uint32_t patience_ms) {
  std::vector<left_record> left;
  for (const std::string& path : plat_find_unique_files(PENDING_RECORD_BASE)) {
    left_record record;
    if (take_left_record(path, record)) left.push_back(std::move(record));
  }
  // In the order the visits and imports began: a code put back and the
  // sale of the same code by a later visit are done as they happened.
  std::stable_sort(left.begin(), left.end(), [](const left_record& a, const left_record& b) {
    return a.reading.started < b.reading.started;
  });
  for (left_record& record : left)
    if (finish_reading(record.reading, record.path, patience_ms)) plat_unlink(record.path);
}

bool settle_pending_record(pending_record& record, uint32_t patience_ms) {
  if (!record.file.is_open()) return true;  // no record: nothing to settle
  std::string bytes;
  record_reading reading;
  if (!plat_seek(record.file.fd, 0, DISCARD_ERROR) ||
      !read_all(record.file.fd, bytes, DISCARD_ERROR) || !read_record(bytes, reading) ||
      !finish_reading(reading, record.path, patience_ms))
    return false;
  pending_end(record);
  return true;
}
