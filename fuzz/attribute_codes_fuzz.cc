// Text with attribute codes on every kind of terminal: out_text, menu_line,
// visible_length and strip_invalid_codes.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size == 0) return 0;
  uint8_t terminal = data[0] & 3;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::start(rt, terminal, nullptr, 0);
  rt.session.screen_rows = 0;  // no automatic pause: there are no keys to answer it
  try {
    out_text(rt, text.c_str());
    menu_line(rt, text.c_str());
    visible_length(text.c_str());
    char line[82];
    std::strncpy(line, text.c_str(), 81);
    line[81] = 0;
    strip_invalid_codes(line);
    out_flush(rt);
  } catch (const fuzz::keys_exhausted&) {
    // \1P asks for a key; none are given.
  }
  return 0;
}
