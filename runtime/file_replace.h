// Replacing a file whole: the new contents go to a new file of this process
// alone beside the old one, are flushed to disk, and are renamed over the
// old name in one step. A reader finds the old file or the new one, never a
// half-written one; no two writers ever share a temporary file; and a link
// under the old name is replaced, never written through.
#pragma once

#include <string>
#include <string_view>

#include "runtime/platform.h"

// A new temporary file, removed when dropped unless it was renamed into
// place.
struct replacement_file {
  int fd = -1;
  std::string path;  // its unique name; empty when none was made

  replacement_file() = default;
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;
  ~replacement_file();
};

// Makes the file under a new name that starts with `base` (a name of the
// target's directory) and writes all of `bytes` to it, flushed to disk.
// False, with nothing left behind, on any failure.
bool replacement_write(replacement_file& file, std::string_view base, std::string_view bytes);

// Renames the written file over `target` and flushes the directory. On
// failure the temporary file is removed and `target` is as it was.
plat_error replacement_install(replacement_file& file, std::string_view target);

// Both steps at once.
bool replace_file(std::string_view target, std::string_view base, std::string_view bytes);
