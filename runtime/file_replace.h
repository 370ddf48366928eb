// Whole-file work: an open file that closes itself, reading a file whole,
// and replacing a file whole.
//
// A file is replaced by writing the new contents to a new file of this
// process alone beside the old one, flushing it to disk and renaming it over
// the old name in one step, then flushing the directory. A reader finds the
// old file or the new one, never a half-written one; no two writers ever
// share a temporary file; and a link under the old name is replaced, never
// written through. The contents may be given at once (replace_file) or
// streamed in pieces of any size (replacement_begin, replacement_append,
// replacement_install), so that a large file never has to be held in memory.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "runtime/platform.h"

// An open descriptor, closed when the holder goes (or is given another).
struct file_descriptor {
  int fd = -1;

  file_descriptor() = default;
  explicit file_descriptor(int open_fd) : fd(open_fd) {}
  file_descriptor(file_descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  file_descriptor& operator=(file_descriptor&& other) noexcept {
    reset(std::exchange(other.fd, -1));
    return *this;
  }
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  ~file_descriptor() { reset(); }

  // Closes the file held, if any, and holds `open_fd` instead.
  void reset(int open_fd = -1) {
    if (fd >= 0) plat_close(fd);
    fd = open_fd;
  }
  bool is_open() const { return fd >= 0; }
};

// Opens a file for reading without a sharing lock; on failure the result
// is not open and *error (may be null) says why.
file_descriptor open_for_reading(std::string_view path, plat_error* error);

// Reads everything `fd` holds from where it stands, up to its end (past the
// length it had when opened, should it grow meanwhile). False on a read
// error, with `bytes` empty.
bool read_all(int fd, std::string& bytes, plat_error* error);

// Reads the whole file at `path` into `bytes` (raw bytes). PLAT_OK, or why
// not (PLAT_FAILED when it opened but could not be read), with `bytes`
// empty.
plat_error read_whole_file(std::string_view path, std::string& bytes);

// A new temporary file being written, removed when dropped unless it was
// renamed into place.
struct replacement_file {
  file_descriptor file;  // open while it is being written
  std::string path;      // its unique name; empty when none was made

  replacement_file() = default;
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;
  ~replacement_file();
};

// Makes the file under a new name that starts with `base` (a name of the
// target's directory), empty and open for writing. False, with nothing
// left behind, on failure. Each step below fills *error (may be null) with
// why it failed.
bool replacement_begin(replacement_file& file, std::string_view base, plat_error* error);

// Adds `bytes` to the end of the file being written. False on failure (the
// file is then dropped, and every later step fails).
bool replacement_append(replacement_file& file, std::string_view bytes, plat_error* error);

// Adds everything `fd` holds from where it stands to its end, through a
// fixed buffer. False on a read or write failure (the file is dropped).
bool replacement_append_file(replacement_file& file, int fd, plat_error* error);

// Flushes the file to disk and closes it. False, with it dropped, on
// failure. Done by replacement_install when not done before.
bool replacement_finish(replacement_file& file, plat_error* error);

// Makes the file under a new name that starts with `base` and writes all of
// `bytes` to it, flushed to disk. False, with nothing left behind, on any
// failure.
bool replacement_write(replacement_file& file, std::string_view base, std::string_view bytes,
                       plat_error* error);

// Finishes the written file, renames it over `target` and flushes the
// directory. On failure the temporary file is removed and `target` is as it
// was; but PLAT_NOT_DURABLE says the rename was done and the directory
// could not be flushed: `target` has the new contents, which a power cut
// may still undo, and the caller treats the write as failed.
// With PLAT_EXACT_NAME in `flags`, `target` is taken as spelled (resolved
// by the caller beforehand) and the rename makes no look-up first.
plat_error replacement_install(replacement_file& file, std::string_view target, unsigned flags = 0);

// Writes and installs at once; false on any failure (PLAT_NOT_DURABLE
// included: the caller decides what a new file that may not last means),
// *error (may be null) saying why.
bool replace_file(std::string_view target, std::string_view base, std::string_view bytes,
                  plat_error* error);
