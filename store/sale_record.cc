#include "store/sale_record.h"

#include <string>
#include <vector>

#include "runtime/error_log.h"
#include "runtime/open_file.h"
#include "runtime/text_file.h"

namespace {

// Room set aside at the end of the revenue log and the telegram before a
// code is taken, so that the sale's lines fit even once the disk is full.
constexpr int64_t LOG_ROOM = 1024;
// Free disk space beyond twice the list's size that a sale needs before
// its code is taken: the list without the code, and once more with it
// should it have to go back; the rest (four pages of 4 KiB) for the
// record, MODUSER.DAT's new copy and what the lists' sizes round up to. On
// a small disk with a short list, a sale goes through from five free pages
// on and is refused, its code kept, below five.
constexpr int64_t LIST_ROOM_SLACK = 16384;

// Sets aside LOG_ROOM at the end of a file appended to; false when the
// disk lacks the room. A missing file is not made here (it is made by the
// first line written to it): the disk must have the room free instead.
// `exact` (PLAT_EXACT_NAME or 0) as the file is appended to.
bool reserve_room(std::string_view path, unsigned exact, plat_error* error) {
  file_descriptor file(plat_open(path, PLAT_WRITE | PLAT_APPEND | exact, PLAT_DENY_NONE, error));
  if (file.is_open()) return plat_reserve_space(file.fd, LOG_ROOM, error);
  if (*error != PLAT_NOT_FOUND) return false;
  int64_t free = plat_free_bytes(path, DISCARD_ERROR);
  return free < 0 || free >= 2 * LOG_ROOM || plat_fail(error, plat_no_room());
}

// What a record says, read from its whole lines.
struct record_reading {
  bool visit = false;  // the first line is a visit's
  int64_t started = 0;
  std::string who;                      // "node N, user U" of a visit
  const code_list* list = nullptr;      // the take's list
  std::string code;                     // the code taken
  bool granted = false;                 // a grant not undone
  std::string log_path, telegram_path;  // of the grant
  std::string log_line, telegram;       // the lines to write (the close's once there)
  int64_t log_from = 0, telegram_from = 0;
  bool returned = false;
};

bool read_grant(const std::vector<std::string_view>& f, record_reading& r) {
  int64_t level = 0;
  return f.size() == 8 && record_number(f[1], level) && record_number(f[2], r.log_from) &&
         record_number(f[3], r.telegram_from) && from_hex(f[4], r.log_path) &&
         from_hex(f[5], r.log_line) && from_hex(f[6], r.telegram_path) &&
         from_hex(f[7], r.telegram);
}

bool read_close(const std::vector<std::string_view>& f, record_reading& r) {
  return f.size() == 5 && record_number(f[1], r.log_from) && record_number(f[2], r.telegram_from) &&
         from_hex(f[3], r.log_line) && from_hex(f[4], r.telegram);
}

// One line into `r`; false for a line this reader does not know (the
// record is then left alone).
bool read_line(std::string_view line, bool first, record_reading& r) {
  std::vector<std::string_view> f = record_fields(line);
  if (f.empty()) return false;
  std::string_view word = f[0];
  if (first) {
    if (word == "visit" && f.size() == 4 && record_number(f[1], r.started)) {
      r.visit = true;
      r.who = "node " + std::string(f[2]) + ", user " + std::string(f[3]);
      return true;
    }
    return false;
  }
  if (!r.visit) return false;
  if (word == "take" && f.size() == 3 && (r.list = code_list_of_price(f[1])) != nullptr) {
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

// Does what the record of a sale left undone; true when all of it
// is done. What was done goes to the error log.
bool finish_reading(visit_runtime& rt, const record_reading& r, const std::string& path,
                    uint32_t patience_ms) {
  if (!r.visit || !r.list || r.returned) return true;  // no code at stake, or back already
  if (r.granted) {
    bool logged = append_once(r.log_path, r.log_line, r.log_from, patience_ms, true);
    bool told = append_once(r.telegram_path, r.telegram, r.telegram_from, patience_ms, false);
    if (logged && told)
      log_error(rt,
                "Sale of code %s recorded in %s and the sysop's telegram from the record %s (%s)",
                r.code.c_str(), r.log_path.c_str(), path.c_str(), r.who.c_str());
    return logged && told;
  }
  std::string fault = put_code_back(rt, *r.list, r.code, patience_ms, SHOW_LOCK_WAIT);
  if (!fault.empty()) return false;
  log_error(rt, "Code %s put back at the top of %s from the record %s (%s): no level was granted",
            r.code.c_str(), r.list->list_file, path.c_str(), r.who.c_str());
  return true;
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

}  // namespace

int64_t sale_file_length(std::string_view path, unsigned exact) {
  int64_t length = plat_length_of(path, exact);
  return length < 0 ? 0 : length;
}

bool reserve_sale_room(std::string_view log_path, std::string_view telegram_path,
                       plat_error* error) {
  return reserve_room(log_path, 0, error) && reserve_room(telegram_path, PLAT_EXACT_NAME, error);
}

bool room_for_list(const code_list& list, plat_error* error) {
  int64_t free = plat_free_bytes(list.list_file, DISCARD_ERROR);
  return free < 0 || free >= 2 * sale_file_length(list.list_file, 0) + LIST_ROOM_SLACK ||
         plat_fail(error, plat_no_room());
}

bool sale_record_begin(sale_record& record, int64_t started, unsigned node, unsigned user,
                       plat_error* error) {
  // The visit's line announces nothing: the take's, flushed before the
  // list changes, takes it to disk.
  return pending_begin(record.entry,
                       "visit " + std::to_string(started) + " " + std::to_string(node) + " " +
                           std::to_string(user),
                       error, false);
}

bool sale_record_take(sale_record& record, const code_list& list, std::string_view code,
                      plat_error* error) {
  return pending_mark(record.entry,
                      "take " + std::to_string(int(list.price)) + " " + std::string(code), error);
}

bool sale_record_grant(sale_record& record, int16_t level, const announced_lines& lines,
                       std::string_view log_path, std::string_view telegram_path,
                       plat_error* error) {
  return pending_mark(record.entry,
                      "grant " + std::to_string(level) + " " + std::to_string(lines.log_from) +
                          " " + std::to_string(lines.telegram_from) + " " + to_hex(log_path) + " " +
                          to_hex(lines.log_line) + " " + to_hex(telegram_path) + " " +
                          to_hex(lines.telegram),
                      error);
}

bool sale_record_ungrant(sale_record& record) {
  return pending_mark(record.entry, "ungrant", DISCARD_ERROR);
}

bool sale_record_close(sale_record& record, const announced_lines& lines, plat_error* error) {
  return pending_mark(record.entry,
                      "close " + std::to_string(lines.log_from) + " " +
                          std::to_string(lines.telegram_from) + " " + to_hex(lines.log_line) + " " +
                          to_hex(lines.telegram),
                      error);
}

void sale_record_returned(sale_record& record) {
  pending_mark(record.entry, "returned", DISCARD_ERROR);
  pending_end(record.entry);
}

void sale_record_end(sale_record& record) { pending_end(record.entry); }

void sale_record_leave(sale_record& record) { pending_leave(record.entry); }

bool sale_record_settle(visit_runtime& rt, sale_record& record, uint32_t patience_ms) {
  return settle_pending_record(rt, record.entry, recover_sale_record, patience_ms);
}

bool recover_sale_record(visit_runtime& rt, std::string_view lines, const std::string& path,
                         uint32_t patience_ms) {
  record_reading reading;
  return read_record(lines, reading) && finish_reading(rt, reading, path, patience_ms);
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
                PLAT_DENY_NONE, DISCARD_ERROR));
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
