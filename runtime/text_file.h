// The door's own text files, read and written as DOS text streams: on
// reading every CR is dropped and a Ctrl-Z byte (0x1A) ends the file; on
// writing every LF becomes CR LF, so "\r\n" lands on disk as CR CR LF.
// All readers therefore accept LF, CR LF and CR CR LF line ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/piece_reader.h"
#include "runtime/platform.h"

// A file read as a text stream in pieces (piece_reader.h), through a
// buffer of its own.
struct text_reader {
  int fd = -1;
  piece_reader pieces;  // over `buffer`; nothing more is read once it has ended
  char buffer[16384];

  text_reader() = default;
  text_reader(const text_reader&) = delete;
  text_reader& operator=(const text_reader&) = delete;
  ~text_reader();
};

// Opens a file for reading (no sharing lock). False when it cannot be
// opened; *error (may be null) tells why.
bool text_open(text_reader& reader, std::string_view path, plat_error* error);
// Wraps a descriptor opened elsewhere; the reader closes it.
void text_adopt(text_reader& reader, int fd);
void text_close(text_reader& reader);

// Reads the next piece: at most max_chars characters counting its LF (CRs
// are dropped), ending early after an LF, which it keeps. False when nothing
// was left; a read error counts as the end of the file.
bool text_read_piece(text_reader& reader, std::string& piece, size_t max_chars);

// Files of one value a line (the host's drop file, the settings and screen
// texts, the level files) are read a line at a time, each read taking at
// most this many characters with the line feed; the rest of a longer line
// is read as the next value.
constexpr size_t VALUE_LINE_LIMIT = 80;

// The next line of such a file as read, its line feed included. False past
// the end, `line` then empty.
bool read_value_line(text_reader& reader, std::string& line);
// The same line trimmed (trim_line).
bool read_value(text_reader& reader, std::string& value);

// The bytes a text stream puts on disk for `text`: each LF becomes CR LF.
// The second form appends them to `out`.
std::string text_to_disk(std::string_view text);
void text_to_disk(std::string_view text, std::string& out);

struct text_writer {
  int fd = -1;
  plat_error error;     // the first write that went wrong; text_finish reports it
  std::string pending;  // converted bytes not yet written

  text_writer() = default;
  text_writer(const text_writer&) = delete;
  text_writer& operator=(const text_writer&) = delete;
  ~text_writer();
};

// Creates (or empties) a file for writing.
bool text_create(text_writer& writer, std::string_view path, plat_error* error);
// Opens a file for appending, creating it when missing.
bool text_open_append(text_writer& writer, std::string_view path, plat_error* error);
void text_write(text_writer& writer, std::string_view text);
// Writes what is pending, flushes it to disk when `sync`, closes. False when
// any write (or the flush) failed, *error (may be null) saying why.
bool text_finish(text_writer& writer, bool sync, plat_error* error);

// Appends `text` to a file (created when missing, its name then flushed to
// disk before the line goes in), converted as a text
// stream, whole or not at all: under the file's exclusive lock (the
// whole-file write lock every node's door takes for it; waited for
// `lock_wait_ms` at most), in a single write flushed to disk, and when the
// write falls short (a full disk) or the flush fails the file is cut back
// to its old length. So lines appended by several nodes at once never
// interleave, and no reader ever finds half a line with the next one glued
// to it. False when the file could not be opened, locked, written or
// flushed (*error, which may be null, says why); it is then as it was.
// With `cut_broken_line` (the door's own
// logs, whose every line ends with an LF) a line cut short at the file's
// end by an earlier append that could not be taken off again is cut off
// first, and nothing is appended when that fails.
constexpr uint32_t APPEND_LOCK_WAIT_MS = 5000;
bool text_append(std::string_view path, std::string_view text, uint32_t lock_wait_ms,
                 bool cut_broken_line, plat_error* error);

// The same for bytes as they are, on a file opened for appending by the
// caller who already holds its exclusive lock (opened for reading too when
// `cut_broken_line`): the bytes are written in one go and flushed to disk,
// or the file is cut back to the length it had.
bool append_whole(int fd, std::string_view bytes, bool cut_broken_line, plat_error* error);
// The same on a file whose length `whole` (whole lines only) the caller
// knows, as the only writer of a file it made and locked: no look-up of the
// length, no read of its last line. The new length, or -1 when the bytes
// are not written (the file is then cut back to `whole`, or, should that
// fail too, has a broken end that append_whole cuts off).
int64_t append_at(int fd, std::string_view bytes, int64_t whole, plat_error* error);

// ---- Letter case ------------------------------------------------------------

// `text` with its letters a-z in capitals, every other byte as it is: file
// names as the door shows them ("1000ZUZI.DAT") and names and codes as they
// are compared whatever their case.
std::string upper_case(std::string_view text);
// The same, done in the caller's own text.
void upper_case_in_place(std::span<char> text);

// ---- Fixed fields -----------------------------------------------------------

// Copies `text` into a fixed character field as a C string: at most N - 1
// bytes, then a NUL. Bounded by the field's own size, so that a field made
// smaller where it is declared cannot be overrun by a copy written elsewhere.
template <size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  static_assert(N > 0, "a field holds its NUL at least");
  const size_t length = std::min(text.size(), N - 1);
  std::copy_n(text.data(), length, field);
  field[length] = 0;
}

// ---- Values read from text --------------------------------------------------

// Text cut at its first TAB, without its trailing bytes of value 0x20 or
// less or 0x80 or more: the part of a line that the door reads as a value
// or a code.
std::string_view trimmed_line(std::string_view text);
// The same, in place.
void trim_line(std::string& text);
void trim_line(char* text);

// The decimal number rule for text read from files and typed: leading
// blanks, an optional sign, digits up to the first other character, no
// digits gives 0; the value is taken modulo 2^32 (callers cut it to their
// field's width).
uint32_t parse_decimal(const char* text);
