// A key stream into get_line under any flags, maximum and terminal, called
// again and again until the keys run out, so that word wrap carries into
// the next line. Input: two bytes of flags (low byte first), the maximum,
// the terminal (bits 0-1: 0 plain, 1 ANSI, 3 ANSI colour; bit 2: a caller
// of level 20, else a sysop; bit 3: a UTF-8 caller), the length of the starting text for IN_EDIT
// and that text, then the keys. The node hooks run against a small host
// (fuzz::host_nodes), which checks what they wrote.
//
// The buffer is exactly maximum + 1 bytes on the heap, so a write past it
// is caught. Checked on every return: the result is at most the maximum
// (80 for a larger one), the buffer ends within it, the line does not
// outgrow the result, and a result of 0 leaves the buffer empty or as it
// was (IN_EMPTY_EXIT).
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 5) return 0;
  uint16_t flags = uint16_t(data[0] | data[1] << 8);
  // Mostly the door's own range 1-80; now and then a larger one.
  uint16_t maximum = data[2] < 200 ? uint16_t(data[2] % 80 + 1) : uint16_t(data[2]);
  uint16_t longest = std::min<uint16_t>(maximum, 80);
  uint8_t terminal = data[3] & 3;
  size_t start_length = std::min<size_t>(data[4] % (longest + 1), size - 5);
  std::unique_ptr<char[]> buffer(new char[maximum + 1]);
  std::memcpy(buffer.get(), data + 5, start_length);
  buffer[start_length] = 0;
  size_t used = 5 + start_length;

  fuzz::in_scratch_dir here;
  fuzz::start(rt, terminal, data + used, size - used);
  if (data[3] & 4) rt.session.security_level = 20;
  rt.session.utf8_terminal = (data[3] & 8) != 0;
  rt.session.screen_rows = 0;
  fuzz::host_nodes nodes(rt);
  std::string before;
  try {
    for (;;) {
      before.assign(buffer.get());
      uint16_t got = get_line(rt, buffer.get(), maximum, flags);
      const char* end = static_cast<const char*>(std::memchr(buffer.get(), 0, maximum + 1));
      if (!end) __builtin_trap();
      size_t now = size_t(end - buffer.get());
      if (got > longest || now > longest) __builtin_trap();
      if (got == 0 ? (now != 0 && before != buffer.get()) : now > got) __builtin_trap();
      if (!std::memchr(rt.line_editor.wrap_carry, 0, sizeof rt.line_editor.wrap_carry))
        __builtin_trap();
    }
  } catch (const fuzz::keys_exhausted&) {
  } catch (const visit_end& exited) {
    if (exited.exit_code != 0) __builtin_trap();  // only the runtime's own ends
  }
  return 0;
}
