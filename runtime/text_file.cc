#include "runtime/text_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/open_file.h"

namespace {

constexpr size_t WRITE_CHUNK = 65536;

// Feeds the pieces the next block of the file; the end of the file, or a
// read error, is fed as an empty last block.
void refill(text_reader& reader) {
  long got = reader.fd < 0
                 ? 0
                 : plat_read(reader.fd, reader.buffer, sizeof reader.buffer, DISCARD_ERROR);
  piece_feed(reader.pieces, std::string_view(reader.buffer, got > 0 ? size_t(got) : 0), got <= 0);
}

void flush_pending(text_writer& writer) {
  if (writer.pending.empty()) return;
  plat_error error = PLAT_FAILED;
  bool written = writer.fd >= 0 &&
                 plat_write(writer.fd, writer.pending.data(), writer.pending.size(), &error) ==
                     long(writer.pending.size());
  if (!written && writer.error == PLAT_OK) writer.error = error;  // the first failure is the reason
  writer.pending.clear();
}

}  // namespace

text_reader::~text_reader() { text_close(*this); }

bool text_open(text_reader& reader, std::string_view path, plat_error* error) {
  text_close(reader);
  int fd = plat_open(path, PLAT_READ, PLAT_DENY_NONE, error);
  if (fd < 0) return false;
  text_adopt(reader, fd);
  return true;
}

void text_adopt(text_reader& reader, int fd) {
  text_close(reader);
  reader.fd = fd;
  piece_feed(reader.pieces, {}, false);  // the file's blocks are still to come
}

void text_close(text_reader& reader) {
  if (reader.fd >= 0) plat_close(reader.fd);
  reader.fd = -1;
  reader.pieces = piece_reader{};  // at its end
}

bool read_value_line(text_reader& reader, std::string& line) {
  return text_read_piece(reader, line, VALUE_LINE_LIMIT);
}

bool read_value(text_reader& reader, std::string& value) {
  bool got = read_value_line(reader, value);
  trim_line(value);
  return got;
}

bool text_read_piece(text_reader& reader, std::string& piece, size_t max_chars) {
  text_piece got;
  while (!piece_next(reader.pieces, got, max_chars)) {
    if (!piece_wants_more(reader.pieces)) {
      piece.clear();
      return false;
    }
    refill(reader);
  }
  piece.assign(got.text);
  if (got.line_end) piece.push_back('\n');
  return true;
}

void text_to_disk(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
}

std::string text_to_disk(std::string_view text) {
  std::string out;
  text_to_disk(text, out);
  return out;
}

text_writer::~text_writer() {
  if (fd >= 0) text_finish(*this, false, DISCARD_ERROR);
}

bool text_create(text_writer& writer, std::string_view path, plat_error* error) {
  writer.error = PLAT_OK;
  writer.pending.clear();
  writer.fd = plat_open(path, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_DENY_NONE, error);
  return writer.fd >= 0;
}

bool text_open_append(text_writer& writer, std::string_view path, plat_error* error) {
  writer.error = PLAT_OK;
  writer.pending.clear();
  writer.fd = plat_open(path, PLAT_WRITE | PLAT_CREATE | PLAT_APPEND, PLAT_DENY_NONE, error);
  return writer.fd >= 0;
}

void text_write(text_writer& writer, std::string_view text) {
  text_to_disk(text, writer.pending);
  if (writer.pending.size() >= WRITE_CHUNK) flush_pending(writer);
}

bool text_finish(text_writer& writer, bool sync, plat_error* error) {
  flush_pending(writer);
  if (writer.fd >= 0) {
    plat_error flushed = PLAT_OK;
    if (sync && !plat_fsync(writer.fd, &flushed) && writer.error == PLAT_OK) writer.error = flushed;
    plat_close(writer.fd);
  } else if (writer.error == PLAT_OK) {
    writer.error = PLAT_FAILED;
  }
  writer.fd = -1;
  return writer.error == PLAT_OK || plat_fail(error, writer.error);
}

namespace {

constexpr size_t TAIL_LOOK = 4096;  // bytes looked at for a cut line's start

// The length the file has up to the end of its last whole line: a line cut
// short by a write that failed (a full disk) and never cut off again is not
// counted. The file's length when it ends with an LF, or when no LF is found
// in the last few kilobytes (no line this short ever ended there); -1 on a
// read error.
int64_t whole_lines_length(int fd, int64_t length, plat_error* error) {
  if (length == 0) return 0;
  size_t look = size_t(std::min<int64_t>(length, TAIL_LOOK));
  char tail[TAIL_LOOK];
  if (!plat_seek(fd, length - int64_t(look), error) ||
      plat_read(fd, tail, look, error) != long(look))
    return -1;
  if (tail[look - 1] == '\n') return length;
  const void* lf = memrchr(tail, '\n', look);
  if (!lf) return look < TAIL_LOOK ? 0 : length;
  return length - int64_t(look) + (static_cast<const char*>(lf) - tail) + 1;
}

}  // namespace

bool append_whole(int fd, std::string_view bytes, bool cut_broken_line, plat_error* error) {
  int64_t length = plat_file_length(fd, error);
  if (length < 0) return false;
  // A cut line left behind comes off before the new one goes on, so that
  // no line is ever glued to a broken one; should it not come off, nothing
  // is appended.
  int64_t whole = cut_broken_line ? whole_lines_length(fd, length, error) : length;
  if (whole < 0 || (whole < length && !plat_truncate(fd, whole, error))) return false;
  return append_at(fd, bytes, whole, error) >= 0;
}

int64_t append_at(int fd, std::string_view bytes, int64_t whole, plat_error* error) {
  if (!plat_seek(fd, whole, error)) return -1;
  // Written and on disk, or taken off again: a line whose flush failed
  // may or may not survive, and counts as not written.
  if (plat_write(fd, bytes.data(), bytes.size(), error) == long(bytes.size()) &&
      plat_fsync(fd, error))
    return whole + int64_t(bytes.size());
  // Whatever part went in comes out again. Should even that fail, the
  // caller reports the append as failed all the same, and the next append
  // cuts it off.
  plat_truncate(fd, whole, DISCARD_ERROR);
  return -1;
}

bool text_append(std::string_view path, std::string_view text, uint32_t lock_wait_ms,
                 bool cut_broken_line, plat_error* error) {
  file_descriptor file(plat_open(path,
                                 PLAT_READ_WRITE | PLAT_CREATE | PLAT_APPEND | PLAT_DURABLE_NAME,
                                 PLAT_DENY_NONE, error));
  if (!file.is_open()) return false;
  // Other nodes hold the lock for one write at a time; the wait only runs
  // long when some other program keeps the file locked. The lock goes with
  // the descriptor.
  return plat_lock_file(file.fd, lock_wait_ms, error) &&
         append_whole(file.fd, text_to_disk(text), cut_broken_line, error);
}

void upper_case_in_place(std::span<char> text) {
  for (char& c : text) c = char(std::toupper(uint8_t(c)));
}

std::string upper_case(std::string_view text) {
  std::string out(text);
  upper_case_in_place(out);
  return out;
}

// ---- Values read from text --------------------------------------------------

namespace {

// The trailing bytes trim_line removes: blanks and control characters, and
// bytes 80h-FFh (taken as signed, they are all 32 or less).
bool trims(char c) { return int8_t(c) <= 32; }

}  // namespace

std::string_view trimmed_line(std::string_view text) {
  size_t end = std::min(text.find('\t'), text.size());
  while (end > 0 && trims(text[end - 1])) --end;
  return text.substr(0, end);
}

void trim_line(std::string& text) { text.resize(trimmed_line(text).size()); }

void trim_line(char* text) { text[trimmed_line(text).size()] = 0; }

uint32_t parse_decimal(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + uint32_t(*p++ - '0');
  return negative ? uint32_t(0) - value : value;
}
