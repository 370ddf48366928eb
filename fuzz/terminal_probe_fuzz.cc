// The caller's bytes while the door asks the terminal whether it shows
// UTF-8 (--utf8=auto), and the keys that come out of them afterwards.
// Input: byte 0 bit 0: an ANSI caller of colour; then the bytes. Checked:
// the keys after the probe never outnumber the bytes that went in.
#include "fuzz/fuzz_support.h"
#include "runtime/terminal_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 1) return 0;
  fuzz::in_scratch_dir here;
  fuzz::start(rt, (data[0] & 1) ? 3 : 1, data + 1, size - 1);
  fuzz::host_nodes nodes(rt);  // for the node hooks, Ctrl-U and Ctrl-P
  size_t keys_out = 0;
  try {
    rt.session.utf8_terminal = probe_utf8_terminal(rt);
    for (;;) {
      get_key(rt, 0);
      if (++keys_out > size - 1) __builtin_trap();
    }
  } catch (const fuzz::keys_exhausted&) {
  } catch (const visit_end& exited) {
    if (exited.exit_code != 0) __builtin_trap();
  }
  return 0;
}
