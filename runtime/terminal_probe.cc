#include "runtime/terminal_probe.h"

#include "runtime/interaction.h"
#include "runtime/platform.h"

namespace {

// Reads the answer ESC [ row ; column R out of the caller's bytes; any byte
// that turns out not to belong to it is kept for the key source.
struct answer_reader {
  uint8_t held[16];  // bytes of what may still be the answer
  uint8_t held_count;
  int column;  // the answer's column, once it is complete; else -1
  int value;   // the number being read
  bool after_semicolon;
};

void give_back(visit_runtime& rt, answer_reader& r) {
  for (uint8_t i = 0; i < r.held_count; ++i) keep_raw_key(rt, r.held[i]);
  r.held_count = 0;
  r.value = 0;
  r.after_semicolon = false;
}

void take_byte(visit_runtime& rt, answer_reader& r, uint8_t byte) {
  bool fits = r.held_count < sizeof r.held;
  bool expected = false;
  if (r.held_count == 0)
    expected = byte == 0x1B;
  else if (r.held_count == 1)
    expected = byte == '[';
  else if (byte >= '0' && byte <= '9')
    expected = r.value < 1000;
  else if (byte == ';')
    expected = !r.after_semicolon;
  else if (byte == 'R')
    expected = r.after_semicolon;
  if (!expected || !fits) {
    give_back(rt, r);
    if (byte == 0x1B)
      take_byte(rt, r, byte);  // it may start the answer itself
    else
      keep_raw_key(rt, byte);
    return;
  }
  if (byte == 'R') {
    r.column = r.value;
    r.held_count = 0;
    return;
  }
  r.held[r.held_count++] = byte;
  if (byte == ';') {
    r.after_semicolon = true;
    r.value = 0;
  } else if (byte >= '0' && byte <= '9') {
    r.value = r.value * 10 + (byte - '0');
  }
}

}  // namespace

bool probe_utf8_terminal(visit_runtime& rt) {
  out_raw(rt, "\r\xC3\xA9\x1B[6n");
  out_flush(rt);
  answer_reader reader = {};
  reader.column = -1;
  int64_t deadline = platform.monotonic_ms() + PROBE_WAIT_MS;
  while (reader.column < 0) {
    int64_t left = deadline - platform.monotonic_ms();
    if (left <= 0) break;
    int got = platform.key_source(int32_t(left));
    // The input has ended: no answer comes. The keys typed before it are
    // kept for the door, as they would be without the probe; the key
    // source then finds the end again after them.
    if (got == PLAT_KEY_HANGUP) break;
    if (got >= 0) take_byte(rt, reader, uint8_t(got));
  }
  give_back(rt, reader);
  out_raw(rt, "\r\x1B[K");
  return reader.column == 2;
}
