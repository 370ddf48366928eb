// LOGCONV's only calls to the operating system: reading and writing whole
// files, renames, and flushing them to disk. Every function that can fail
// returns false on a failure; files_failure_reason() words the latest.
#pragma once

#include <string>
#include <string_view>

// What a converted log keeps of the old one besides its name.
struct file_keeps {
  unsigned mode = 0644;  // permission bits
  unsigned owner = 0;    // user and group: the doors' user must still append to it
  unsigned group = 0;
};

// Reads the whole file at `path` into `bytes` and its permission bits and
// owner into `keeps`.
bool files_read(const std::string& path, std::string& bytes, file_keeps& keeps);

// Writes `bytes` as a new file at `path` with the permission bits of
// `keeps` (and, when run as root, its owner and group), replacing a plain
// file of that name (never writing through it), and flushes the data to
// disk before returning true. On a failure after the file was created it is
// removed again.
bool files_write_new(const std::string& path, std::string_view bytes, const file_keeps& keeps);

// Renames `from` to `to`, atomically replacing a plain file `to`. Fails
// (EXDEV) when the two are on different file systems.
bool files_rename(const std::string& from, const std::string& to);

// Flushes the directory that holds `path` ("." for a bare name) to disk, so
// that renames in it survive a crash. Best effort: failures are ignored.
void files_sync_dir_of(const std::string& path);

// True when `a` and `b` both exist and are the same file.
bool files_same(const std::string& a, const std::string& b);

// The current directory's path, or "the current directory" if unknown.
std::string files_current_dir();

// The system's wording of the latest failure of the functions above.
const char* files_failure_reason();
