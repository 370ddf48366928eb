// Whole-file helpers for tests: files are byte strings, read and written
// without any translation. Failures throw std::runtime_error, which
// GoogleTest reports as a failed test with the message.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace support {

std::string read_file(const std::string& path);  // all bytes; throws if unreadable
void write_file(const std::string& path, std::string_view bytes);   // create or replace
void append_file(const std::string& path, std::string_view bytes);  // create or extend
bool file_exists(const std::string& path);                          // true for a plain file only
void remove_file(const std::string& path);                          // no error when it is missing

// Names in a directory (no "." or ".."), sorted; throws if it is no directory.
std::vector<std::string> list_dir(const std::string& dir);

// Every plain file under `dir`, by path relative to it ("door/1000zuzi.dat"),
// with its bytes: compare two snapshots to see what a run changed.
std::map<std::string, std::string> snapshot_dir(const std::string& dir);

// The lines of a text, each without its line end (LF, CR LF or CR CR LF).
// A last line without a line end counts; a text ending in a line end has
// no empty line after it.
std::vector<std::string> split_lines(std::string_view text);

// Replaces the text of line `line_no` (1 = first) of a file and keeps that
// line's own line end. A file shorter than that is first extended with
// empty CR LF lines.
void replace_line(const std::string& path, int line_no, std::string_view text);

// Keeps only the first `count` lines of a file, with their line ends.
void keep_lines(const std::string& path, int count);

}  // namespace support
