// Showing a whole file to the caller, and user numbers turned into names
// through the host's USER/NAME.DAT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/visit_runtime.h"

// Shows the file at path with attribute codes acting; Ctrl-C cuts it short.
// The path is upper-cased in place (the caller's text changes).
void show_file(visit_runtime& rt, std::string& path);
void show_file(visit_runtime& rt, char* path);
// show_file for a log of long lines (the error log): a line that would
// pass the screen's edge is broken at a blank, as the door's own messages
// are (wrap_lines), and goes on indented, so that no word is cut at the
// edge. The file itself keeps one line per entry for the tools that read it.
constexpr size_t LOG_CONTINUATION_INDENT = 4;
void show_wrapped_file(visit_runtime& rt, std::string& path);

// The name of user k, "UNKNOWN USER" or "DELETED USER".
std::string user_name_of(visit_runtime& rt, uint16_t user);
