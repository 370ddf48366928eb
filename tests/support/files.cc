/*
 * Reads, writes and edits whole files as raw bytes, and lists or snapshots directories. The two
 * line edits load the file, split it into pairs of text and line end, change the pairs and write
 * everything back; since the joined pairs give the exact input, untouched pairs come back byte for
 * byte. Nothing is kept between calls, so each one works on the file as it is on disk at that
 * moment.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

namespace {

// One line of a file: its text and its line end, kept apart.
struct line_part {
  std::string text;
  std::string end;
};

// Cuts after each LF, then moves that LF and the CRs directly before it into `end`: "A\r\r\nB"
// gives {"A", "\r\r\n"} and {"B", ""}. A CR elsewhere stays in the text, and empty input gives no
// parts.
std::vector<line_part> split_keeping_ends(std::string_view bytes) {
  std::vector<line_part> parts;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf == std::string_view::npos ? bytes.size() : lf + 1);
    bytes.remove_prefix(line.size());
    std::size_t text_end = line.size();
    if (line.back() == '\n') {
      --text_end;
      while (text_end > 0 && line[text_end - 1] == '\r') --text_end;
    }
    parts.push_back({std::string(line.substr(0, text_end)), std::string(line.substr(text_end))});
  }
  return parts;
}

std::string join(const std::vector<line_part>& parts) {
  std::string out;
  for (const auto& p : parts) out += p.text + p.end;
  return out;
}

void write_bytes(const std::string& path, std::string_view bytes, std::ios::openmode mode) {
  std::ofstream f(path, std::ios::binary | mode);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("error writing " + path);
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // On Linux a directory can be opened for reading, so the stream state alone would not refuse
  // one.
  if (!f || fs::is_directory(path)) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, std::string_view bytes) {
  write_bytes(path, bytes, std::ios::trunc);
}

void append_file(const std::string& path, std::string_view bytes) {
  write_bytes(path, bytes, std::ios::app);
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void remove_file(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw std::runtime_error("cannot list " + dir + ": " + ec.message());
  std::vector<std::string> names;
  for (const auto& entry : it) names.push_back(entry.path().filename().string());
  // The directory iterator promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> snapshot_dir(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::error_code unreadable;  // a dangling or looping link is no file here
    if (!entry.is_regular_file(unreadable)) continue;
    files[fs::relative(entry.path(), dir).string()] = read_file(entry.path().string());
  }
  return files;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (auto& part : split_keeping_ends(text)) lines.push_back(std::move(part.text));
  return lines;
}

void replace_line(const std::string& path, int line_no, std::string_view text) {
  if (line_no < 1) throw std::runtime_error("replace_line: line numbers start at 1");
  auto parts = split_keeping_ends(read_file(path));
  // A last line without an end gets CR LF first, or the first padding line would merely finish it
  // and the file would come out one line short: "A\nB" with line_no 4 becomes
  // "A\nB\r\n\r\ntext\r\n".
  if (parts.size() < static_cast<std::size_t>(line_no) && !parts.empty() &&
      parts.back().end.empty())
    parts.back().end = "\r\n";
  while (parts.size() < static_cast<std::size_t>(line_no)) parts.push_back({"", "\r\n"});
  parts[static_cast<std::size_t>(line_no - 1)].text = text;
  write_file(path, join(parts));
}

void keep_lines(const std::string& path, int count) {
  auto parts = split_keeping_ends(read_file(path));
  // A negative count is taken as 0 and empties the file; a count beyond the last line changes
  // nothing.
  if (parts.size() > static_cast<std::size_t>(std::max(count, 0)))
    parts.resize(static_cast<std::size_t>(std::max(count, 0)));
  write_file(path, join(parts));
}

}  // namespace support
