// An open file that closes itself, and reading a file whole. (Replacing a
// file whole is storage's: store/locked_file.h.)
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
