// Any bytes as the host's USER/NAME.DAT into user_name_of, with names 25
// or 30 wide, for any user number. Input: one byte (bit 0: names 30 wide),
// the user number (two bytes, low first), then the file. The answer is
// checked against the record layout: user k's record starts at
// (k - 1) * (width + 2); its name is its first 25 bytes up to the first
// 03h (or a NUL), without its control bytes (below 20h, and 7Fh); an empty
// name is "DELETED USER", a record past the end of the file, user 0 or a
// name of nothing but control bytes "UNKNOWN USER".
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/file_display.h"

namespace {

std::string expected_name(std::string_view file, uint16_t user, size_t width) {
  if (user == 0) return "UNKNOWN USER";
  size_t offset = size_t(user - 1) * (width + 2);
  if (offset >= file.size()) return "UNKNOWN USER";
  std::string_view name = file.substr(offset, 25);
  name = name.substr(0, name.find('\x03'));
  if (name.empty()) return "DELETED USER";
  std::string text;
  for (char c : name.substr(0, name.find('\0')))
    if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F) text += c;
  return text.empty() ? "UNKNOWN USER" : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 3) return 0;
  size_t width = (data[0] & 1) ? 30 : 25;
  uint16_t user = uint16_t(data[1] | data[2] << 8);
  std::string_view file(reinterpret_cast<const char*>(data) + 3, size - 3);
  mkdir((fuzz::scratch_dir() + "/user").c_str(), 0700);
  fuzz::write_file("user/name.dat", file);
  fuzz::start(rt, 0, nullptr, 0);
  rt.session.screen_rows = 0;
  rt.session.name_length = uint8_t(width);
  rt.session.data_path = fuzz::scratch_dir() + "/";
  std::string name = user_name_of(rt, user);
  if (name.size() > 25 || name.find('\0') != std::string::npos) __builtin_trap();
  if (expected_name(file, user, width) != name) __builtin_trap();
  rt.session = session_info{};
  return 0;
}
