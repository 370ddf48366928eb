// Showing a whole file to the caller, and user numbers turned into names
// through the host's USER/NAME.DAT.
#pragma once

#include <cstdint>
#include <string>

// Shows the file at path with attribute codes acting; Ctrl-C cuts it short.
// The path is upper-cased in place (the caller's text changes).
void show_file(std::string& path);
void show_file(char* path);

// The name of user k, "UNKNOWN USER" or "DELETED USER". The answer lives in
// one buffer that the next call overwrites.
const char* user_name_of(uint16_t user);
