// A key stream into get_menu_key, with and without numbers, and into
// pause_prompt. Input: the maximum number (byte 0), the terminal (byte 1,
// bits 0-1; bit 2: a caller of level 20, else a sysop; bit 3: a UTF-8
// caller), then the keys. The
// node hooks run against a small host (fuzz::host_nodes), which checks what
// they wrote.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 2) return 0;
  uint16_t maximum = uint16_t(data[0] % 100 * 30);  // 0 (no numbers) up to 2970
  fuzz::in_scratch_dir here;
  fuzz::start(rt, data[1] & 3, data + 2, size - 2);
  if (data[1] & 4) rt.session.security_level = 20;
  rt.session.utf8_terminal = (data[1] & 8) != 0;
  fuzz::host_nodes nodes(rt);
  try {
    for (;;) {
      uint16_t got = get_menu_key(rt, "I12CQ!@#$%^-*()[]{}", maximum);
      if (maximum == 0 && got == 0) __builtin_trap();  // a key, never "nothing"
      if ((got & 0x8000) && (got & 0x7FFF) > maximum) __builtin_trap();
      pause_prompt(rt);
    }
  } catch (const fuzz::keys_exhausted&) {
  } catch (const visit_end& exited) {
    if (exited.exit_code != 0) __builtin_trap();  // only the runtime's own ends
  }
  return 0;
}
