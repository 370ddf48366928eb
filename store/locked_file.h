// A file replaced whole, and the locks of a file shared by every node.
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

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/open_file.h"
#include "runtime/platform.h"
#include "runtime/visit_runtime.h"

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
// Flushes the file to disk and keeps it open (to be closed later, where a
// close costs no one a wait). False, with it dropped, on failure.
bool replacement_flush(replacement_file& file, plat_error* error);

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

// The rename of replacement_install alone, for a file flushed already
// (replacement_flush or replacement_finish; it stays open if it was): the
// directory is not flushed, so the caller does it (plat_fsync_directory_of)
// before it counts on the new contents, and treats a failed flush as
// replacement_install's PLAT_NOT_DURABLE. On failure the temporary file is
// removed and `target` is as it was.
plat_error replacement_rename(replacement_file& file, std::string_view target, unsigned flags = 0);

// Writes and installs at once; false on any failure (PLAT_NOT_DURABLE
// included: the caller decides what a new file that may not last means),
// *error (may be null) saying why.
bool replace_file(std::string_view target, std::string_view base, std::string_view bytes,
                  plat_error* error);

// ---- The lock of a file every node shares ----------------------------------

// The lock of the file that `path` names now, as the file system says (an
// empty file is made when the name is free, unless `make_missing` is
// false: then PLAT_NOT_FOUND). A lock counts only once the locked file
// still has the name; else it is taken again on the file that has it. It
// is waited for `patience_ms` at most; when `show_wait` and another node
// holds it for more than a moment, the caller is told once (`told`) that
// the code list `list_name` ("$10") is in use. False with PLAT_UNLOCKABLE
// when what has the name cannot be opened for writing (a directory, no
// permission, a loop of links: anything but the name moving meanwhile);
// with PLAT_BUSY when the lock was not had in time.
bool lock_named_file(visit_runtime& rt, std::string_view path, const char* list_name,
                     uint32_t patience_ms, bool show_wait, bool& told, file_descriptor& locked,
                     plat_error& failure, bool make_missing = true);

// A file in a directory on a shared volume whose clients keep caches: the
// reason, and the commands (between backquotes, to be pasted) that turn the
// caches off, on the server and on each machine.
std::string stale_caches_text(const char* file);
// Those commands alone, for the volume that holds `file`; empty when it
// keeps no cache.
std::string stale_caches_commands(const char* file);
