#include "runtime/interaction.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/text_file.h"
#include "runtime/visit_end.h"

namespace {

constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t CTRL_P = 0x10;
constexpr uint8_t CTRL_U = 0x15;
constexpr uint8_t DEL = 0x7F;
constexpr uint8_t CTRL_CARET = 0x1E;
constexpr int LINE_STACK_PLACES = 4;
constexpr const char* PAUSE_TEXT = "\1_\1r\1h[Hit a key] ";

// Pushes the interrupted screen line; false when all places are in use.
bool save_line(visit_runtime& rt) {
  if (rt.keys.line_stack_depth >= LINE_STACK_PLACES) return false;
  saved_line& entry = rt.keys.line_stack[rt.keys.line_stack_depth++];
  entry.attr = rt.output.line_start_attr;
  entry.end_attr = rt.output.current_attr;
  copy_text(entry.text, std::string_view(reinterpret_cast<const char*>(rt.output.line_buffer),
                                         rt.output.line_length));
  return true;
}

// Writes the interrupted line again, from its start, in its first attribute.
// The line's own escape sequences bring the terminal back to the attribute it
// was in when the dialogue came, and current_attr must say so: otherwise a later
// set_attr to the line's first attribute would be skipped.
void restore_line(visit_runtime& rt) {
  saved_line& entry = rt.keys.line_stack[--rt.keys.line_stack_depth];
  set_attr(rt, entry.attr);
  out_text(rt, entry.text);
  rt.output.current_attr = entry.end_attr;
}

void run_message_dialogue(visit_runtime& rt) {
  if (rt.keys.hook_busy || !save_line(rt)) return;  // a key that finds no place is dropped
  rt.keys.hook_busy = 1;
  out_char(rt, '\n');
  node_message_prompt(rt);
  out_char(rt, '\n');
  restore_line(rt);
  rt.output.line_count = 0;
  rt.keys.hook_busy = 0;
}

void run_node_list(visit_runtime& rt) {
  if (!save_line(rt)) return;
  out_char(rt, '\n');
  list_nodes(rt, true);
  out_char(rt, '\n');
  restore_line(rt);
  rt.output.line_count = 0;
}

// Carrier loss, whichever wait of the key source finds it, ends the visit.
void end_if_hung_up(int got) {
  if (got == PLAT_KEY_HANGUP) end_visit(0);
}

int64_t elapsed_seconds(int64_t since_ms) {
  int64_t elapsed = platform.monotonic_ms() - since_ms;
  return elapsed < 0 ? 0 : elapsed / 1000;
}

// Blocks until a byte arrives or until `deadline_ms` (sooner when an
// unfinished sequence is cut off before then); the byte is kept for the
// next poll_key. Carrier loss ends the door.
void wait_for_key(visit_runtime& rt, int64_t deadline_ms) {
  out_flush(rt);
  if (rt.keys.pending_key >= 0 || rt.keys.decoded.count > 0 ||
      rt.keys.kept_raw_read < rt.keys.kept_raw_count ||
      rt.keys.key_queue_read != rt.keys.key_queue_write)
    return;
  int64_t cut_off = decode_deadline(rt.keys.decoder);
  if (cut_off >= 0) deadline_ms = std::min(deadline_ms, cut_off);
  int64_t wait = deadline_ms - platform.monotonic_ms();
  if (wait < 0) wait = 0;
  if (wait > 3600000) wait = 3600000;
  int key = platform.key_source(int32_t(wait));
  end_if_hung_up(key);
  if (key >= 0) rt.keys.pending_key = key;
}

uint8_t take_decoded(visit_runtime& rt) {
  uint8_t key = rt.keys.decoded.key[0];
  --rt.keys.decoded.count;
  std::memmove(rt.keys.decoded.key, rt.keys.decoded.key + 1, rt.keys.decoded.count);
  return key;
}

// The next key from the caller: a key decoded earlier, else what the next
// byte of the source completes, else the key of a sequence cut off by a
// pause. 0 when there is none yet.
uint8_t source_key(visit_runtime& rt) {
  if (rt.keys.decoded.count == 0) {
    // Bytes kept from before come first: a byte in pending_key was read
    // after them.
    int got = -1;
    if (rt.keys.kept_raw_read < rt.keys.kept_raw_count) {
      got = rt.keys.kept_raw[rt.keys.kept_raw_read++];
    } else if (rt.keys.pending_key >= 0) {
      got = rt.keys.pending_key;
      rt.keys.pending_key = -1;
    } else {
      got = platform.key_source(0);
    }
    end_if_hung_up(got);
    int64_t now = platform.monotonic_ms();
    rt.keys.decoded = got >= 0 ? decode_key_byte(rt.keys.decoder, uint8_t(got),
                                                 rt.session.utf8_terminal, now)
                               : decode_expire(rt.keys.decoder, now);
  }
  return rt.keys.decoded.count > 0 ? take_decoded(rt) : 0;
}

bool accepted(uint8_t key, uint16_t flags) {
  bool printable = key >= 0x20 && key <= 0x7E;
  if ((flags & IN_DIGITS) && printable && !std::isdigit(key)) return false;
  if ((flags & IN_LETTERS) && printable && !std::isalpha(key)) return false;
  return key != '\n';
}

}  // namespace

void keep_raw_key(visit_runtime& rt, uint8_t byte) {
  if (rt.keys.kept_raw_read == rt.keys.kept_raw_count)
    rt.keys.kept_raw_read = rt.keys.kept_raw_count = 0;
  if (rt.keys.kept_raw_count < sizeof rt.keys.kept_raw)
    rt.keys.kept_raw[rt.keys.kept_raw_count++] = byte;
}

void push_key(visit_runtime& rt, uint8_t key) {
  rt.keys.key_queue[rt.keys.key_queue_write] = key;
  rt.keys.key_queue_write = uint16_t((rt.keys.key_queue_write + 1) & 0xFF);
}

uint8_t poll_key(visit_runtime& rt) {
  uint8_t key = 0;
  if (rt.keys.key_queue_read != rt.keys.key_queue_write) {
    key = rt.keys.key_queue[rt.keys.key_queue_read];
    rt.keys.key_queue_read = uint16_t((rt.keys.key_queue_read + 1) & 0xFF);
  } else {
    key = source_key(rt);
  }
  if (plat_take_break()) break_handler(rt);
  switch (key) {
    case CTRL_P:
    case CTRL_CARET: run_message_dialogue(rt); return 0;
    case CTRL_U: run_node_list(rt); return 0;
    case CTRL_C: rt.output.abort_flag = 1; break;
    default:
      if (rt.output.abort_flag) key = CTRL_C;
      break;
  }
  if (key == 0 && rt.session.desqview_version != 0) release_time_slice();
  return key;
}

uint8_t get_key(visit_runtime& rt, uint16_t flags) {
  rt.output.line_count = 0;
  rt.output.abort_flag = 0;
  int64_t start = platform.monotonic_ms();
  bool warned = false;
  for (;;) {
    uint8_t key = poll_key(rt);
    int64_t idle = elapsed_seconds(start);
    if (key != 0) {
      if (accepted(key, flags)) return (flags & IN_UPPER) ? uint8_t(std::toupper(key)) : key;
    } else {
      check_time_left(rt);
      if (idle >= rt.session.warn_seconds && !warned) {
        for (int i = 0; i < 5; ++i) out_char(rt, '\a');
        warned = true;
      }
      check_carrier(rt);
    }
    if (idle >= rt.session.timeout_seconds) {
      out_text(rt, "\r\nInactive too long.\r\n");
      end_visit(0);
    }
    if (key == 0) {
      // Sleep until the next key or the next thing to act on: the warning,
      // the time-out or the end of the caller's time.
      int64_t deadline = start + int64_t(rt.session.timeout_seconds) * 1000;
      if (!warned) deadline = std::min(deadline, start + int64_t(rt.session.warn_seconds) * 1000);
      if (!is_sysop(rt.session))
        deadline = std::min(deadline, rt.session.start_monotonic_ms +
                                          (int64_t(rt.session.time_left) + 1) * 1000);
      wait_for_key(rt, deadline);
    }
  }
}

void check_time_left(visit_runtime& rt) {
  if (is_sysop(rt.session)) return;
  if (elapsed_seconds(rt.session.start_monotonic_ms) > rt.session.time_left) {
    out_text(rt, "\1_\n\1r\1hTime's up.\n");
    end_visit(0);
  }
}

void check_carrier(visit_runtime& rt) {
  // The carrier is the caller's input: end of input or a hang-up ends the
  // door, whatever comm_port says. A key found here waits for poll_key.
  if (rt.keys.pending_key >= 0) return;
  int got = platform.key_source(0);
  end_if_hung_up(got);
  if (got >= 0) rt.keys.pending_key = got;
}

uint16_t get_menu_key(visit_runtime& rt, const char* list, uint16_t maximum) {
  char upper_list[256];
  size_t n = 0;
  for (; list[n] && n < sizeof upper_list - 1; ++n)
    upper_list[n] = char(std::toupper(uint8_t(list[n])));
  upper_list[n] = 0;
  int16_t number = 0;
  int digits = 0;
  for (;;) {
    uint8_t key = get_key(rt, IN_UPPER);
    if (maximum != 0 && key > 0x7F) continue;
    if (digits == 0 && std::memchr(upper_list, key, n) != nullptr) {
      out_char(rt, key);
      set_attr(rt, ATTR_NORMAL);
      out_char(rt, '\n');
      return key;
    }
    if (key == '\r' && maximum != 0) {
      set_attr(rt, ATTR_NORMAL);
      out_char(rt, '\n');
      return digits ? uint16_t(number | 0x8000) : 0;
    }
    if ((key == '\b' || key == DEL) && digits) {  // DEL: Delete, or Backspace as DEL
      out_text(rt, "\b \b");
      number = int16_t(number / 10);
      --digits;
      continue;
    }
    if (maximum != 0 && std::isdigit(key)) {
      int16_t next = int16_t(number * 10 + (key - '0'));
      if (next > int16_t(maximum) || (key == '0' && digits == 0)) continue;
      number = next;
      ++digits;
      out_char(rt, key);
      if (int32_t(number) * 10 > int32_t(maximum)) {
        set_attr(rt, ATTR_NORMAL);
        out_char(rt, '\n');
        return uint16_t(number | 0x8000);
      }
    }
  }
}

void pause_prompt(visit_runtime& rt) {
  uint8_t saved = rt.output.current_attr;
  rt.output.line_count = 0;
  out_text(rt, PAUSE_TEXT);
  get_key(rt, 0);
  for (uint16_t i = 0, n = visible_length(PAUSE_TEXT); i < n; ++i) out_text(rt, "\b \b");
  set_attr(rt, saved);
}

int break_handler(visit_runtime& rt) {
  rt.output.abort_flag = 1;
  return 1;
}

// There is no multitasker to hand the time slice to: the waits block in the
// platform's key source instead.
void release_time_slice() {}

void wait_ms(uint16_t ms) { plat_sleep_ms(ms > 30000 ? 30000 : ms); }
