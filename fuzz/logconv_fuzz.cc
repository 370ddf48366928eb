// Any bytes as an old revenue log through LOGCONV's reading and conversion.
// LOGCONV shares no code with the door: this target is built from LOGCONV's
// own sources only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert.h"
#include "text_stream.h"

namespace {

size_t count_lines(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text = text_stream_read(raw);
  log_conversion once = convert_log(text);
  // The conversion keeps every line, and a converted log is left as it is.
  if (count_lines(once.text) != count_lines(text)) __builtin_trap();
  log_conversion twice = convert_log(once.text);
  if (twice.text != once.text || twice.lines_converted != 0) __builtin_trap();
  std::string disk = text_stream_write(once.text);
  if (text_stream_read(disk) != once.text) __builtin_trap();
  return 0;
}
