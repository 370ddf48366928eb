// Any bytes as a file shown to the caller with show_file (the information
// file of menu key I, the two logs of the sysop's keys ^ and -), attribute
// codes acting, on any terminal and screen height, with keys to answer its
// pauses. Input: the terminal (bits 0-1) and the screen rows (the next
// byte), then the file. Checked: the file's name is upper-cased in the
// caller's text, and a Ctrl-C among the keys ends the display only.
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/file_display.h"

namespace {

// Spaces for the pauses; a Ctrl-C in the middle cuts the display short.
const std::string KEYS = std::string(40, ' ') + "\x03" + std::string(40, ' ');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 2) return 0;
  fuzz::write_file("INFO.ANS", std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  fuzz::start(rt, data[0] & 3, reinterpret_cast<const uint8_t*>(KEYS.data()), KEYS.size());
  rt.session.screen_rows = data[1];
  std::string path = fuzz::scratch_dir() + "/info.ans";
  std::string shown = path;
  try {
    show_file(rt, path);
    if (rt.output.abort_flag != 0) __builtin_trap();
  } catch (const fuzz::keys_exhausted&) {
  }
  for (char& c : shown) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (path != shown) __builtin_trap();
  return 0;
}
