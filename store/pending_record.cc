#include "store/pending_record.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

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

}  // namespace

std::vector<std::string_view> record_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

bool record_number(std::string_view field, int64_t& value) {
  if (field.empty() || field.size() > 19) return false;
  value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

namespace {

// A record's whole lines: a line its writer's death cut short is left
// out.
std::string_view whole_lines(std::string_view bytes) {
  size_t lf = bytes.rfind('\n');
  return lf == std::string_view::npos ? std::string_view() : bytes.substr(0, lf + 1);
}

// The recovery of the record whose whole lines are `lines`, and the second
// its work began; false when the first line is of no kind known here. A
// record with no whole line has no recovery and is done: its maker died
// before it wrote one, or it was found before its maker locked it, and
// nothing it announces was begun.
bool kind_of(std::string_view lines, std::span<const record_recovery> recoveries,
             const record_recovery*& recovery, int64_t& started) {
  recovery = nullptr;
  started = 0;
  if (lines.empty()) return true;
  std::vector<std::string_view> f = record_fields(lines.substr(0, lines.find('\n')));
  if (f.size() < 2 || !record_number(f[1], started)) return false;
  for (const record_recovery& known : recoveries)
    if (f[0] == known.kind) recovery = &known;
  return recovery != nullptr;
}

// A record whose owner has died, locked by this process.
struct left_record {
  file_descriptor file;
  std::string path;
  std::string bytes;  // its whole lines
  const record_recovery* recovery = nullptr;
  int64_t started = 0;
};

// Locks and reads the record at `path`; false when its owner is alive, the
// file has gone, or it cannot be read or is of no kind known here.
bool take_left_record(const std::string& path, std::span<const record_recovery> recoveries,
                      left_record& left) {
  left.file.reset(plat_open(path, PLAT_READ_WRITE, PLAT_DENY_NONE, DISCARD_ERROR));
  // A lock had on a file another program has finished and deleted
  // meanwhile is on no record.
  if (!left.file.is_open() || !plat_lock_file(left.file.fd, 0, DISCARD_ERROR) ||
      !plat_same_file(left.file.fd, path))
    return false;
  left.path = path;
  if (!read_all(left.file.fd, left.bytes, DISCARD_ERROR)) return false;
  left.bytes.resize(whole_lines(left.bytes).size());
  return kind_of(left.bytes, recoveries, left.recovery, left.started);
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

// The first line of a new record, written and not flushed: the flush of
// the next line takes it to the disk too. A power cut before that leaves
// no whole line or this one alone, a record of nothing begun.
bool write_first_line(pending_record& record, std::string_view line, plat_error* error) {
  std::string bytes(line);
  bytes += '\n';
  if (!plat_seek(record.file.fd, 0, error) ||
      plat_write(record.file.fd, bytes.data(), bytes.size(), error) != long(bytes.size()))
    return false;
  record.length = int64_t(bytes.size());
  return true;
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

bool pending_begin(pending_record& record, std::string_view first_line, plat_error* error,
                   bool flush_first_line) {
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
                (flush_first_line ? append_record_line(record, first_line, error)
                                  : write_first_line(record, first_line, error)) &&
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

void finish_left_records(visit_runtime& rt, std::span<const record_recovery> recoveries,
                         uint32_t patience_ms) {
  std::vector<left_record> left;
  for (const std::string& path : plat_find_unique_files(PENDING_RECORD_BASE)) {
    left_record record;
    if (take_left_record(path, recoveries, record)) left.push_back(std::move(record));
  }
  // In the order the pieces of work began: a code put back and the sale
  // of the same code by a later visit are done as they happened.
  std::stable_sort(left.begin(), left.end(), [](const left_record& a, const left_record& b) {
    return a.started < b.started;
  });
  for (left_record& record : left)
    if (!record.recovery || record.recovery->recover(rt, record.bytes, record.path, patience_ms))
      plat_unlink(record.path);
}

bool settle_pending_record(visit_runtime& rt, pending_record& record, record_recovery_fn recover,
                           uint32_t patience_ms) {
  if (!record.file.is_open()) return true;  // no record: nothing to settle
  std::string bytes;
  if (!plat_seek(record.file.fd, 0, DISCARD_ERROR) ||
      !read_all(record.file.fd, bytes, DISCARD_ERROR) ||
      (!whole_lines(bytes).empty() && !recover(rt, whole_lines(bytes), record.path, patience_ms)))
    return false;
  pending_end(record);
  return true;
}
