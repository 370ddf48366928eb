#include "runtime/output.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/charset.h"
#include "runtime/keys.h"
#include "runtime/platform.h"
#include "runtime/session.h"

output_state output;
runtime_end_state runtime_end = {nullptr, false};

namespace {

constexpr size_t FORMAT_BUFFER = 1024;
// Scratch for the bytes of a UTF-8 caller (each byte 80h-FFh takes up to
// three); holds nothing between two flushes.
uint8_t wide[OUTPUT_CHUNK * 3 + 6];

// Hands bytes to the sink, in UTF-8 for a caller whose terminal shows it.
bool to_sink(const uint8_t* data, size_t length) {
  if (!session.utf8_terminal) return platform.output_sink(data, length);
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) n += cp437_to_utf8(data[i], wide + n);
  return platform.output_sink(wide, n);
}

void emit(uint8_t byte) {
  if (output.pending_length >= OUTPUT_CHUNK) out_flush();
  output.pending[output.pending_length++] = byte;
}

// The text stream: a line feed goes out as CR LF.
void emit_text_byte(uint8_t byte) {
  if (byte == '\n') emit('\r');
  emit(byte);
}

// Bytes of text that need out_char's own handling: the end of the text, the
// code introducer, and the three that change the line records (LF, FF, BS).
// Any other byte is stored in line_buffer and sent unchanged.
struct special_bytes {
  bool is[256] = {};
  constexpr special_bytes() {
    is[0] = is[CODE_INTRO] = is[uint8_t('\n')] = is[uint8_t('\f')] = is[uint8_t('\b')] = true;
  }
};
constexpr special_bytes special;

// The longest stretch written in one go by out_text before it looks at the
// break signal again.
constexpr size_t RUN_CHUNK = 4096;

size_t ordinary_run(const uint8_t* text, size_t limit) {
  size_t n = 0;
  while (n < limit && !special.is[text[n]]) ++n;
  return n;
}

// Exactly what out_char does for each of these bytes, for a run of bytes
// that are none of the special ones: they go out unchanged, and line_buffer
// takes them, starting over at its first byte whenever it is full. No pause
// can come: ordinary bytes leave line_count alone, and the pause check of
// the out_char before them has already found it below the limit.
void out_ordinary_run(const uint8_t* text, size_t n) {
  for (size_t done = 0; done < n;) {
    if (output.pending_length >= OUTPUT_CHUNK) out_flush();
    size_t take = std::min(n - done, OUTPUT_CHUNK - output.pending_length);
    std::memcpy(output.pending + output.pending_length, text + done, take);
    output.pending_length += take;
    done += take;
  }
  if (output.line_length == 0) output.line_start_attr = output.current_attr;
  for (size_t done = 0; done < n;) {
    if (output.line_length >= sizeof output.line_buffer) output.line_length = 0;
    size_t take = std::min(n - done, sizeof output.line_buffer - output.line_length);
    std::memcpy(output.line_buffer + output.line_length, text + done, take);
    output.line_length = uint16_t(output.line_length + take);
    done += take;
  }
}

// Attribute code bytes that strip_invalid_codes keeps (upper-cased).
bool is_attribute_code(uint8_t code) {
  if (code >= '0' && code <= '7') return true;
  return code != 0 && std::strchr("-BCGHIKLMNPRWY_", code) != nullptr;
}

}  // namespace

void output_reset() {
  std::memset(&output, 0, sizeof output);
}

void out_flush() {
  if (output.pending_length == 0) return;
  size_t length = output.pending_length;
  output.pending_length = 0;
  if (output.sink_dead) return;
  if (!to_sink(output.pending, length)) {
    // Carrier lost: the door ends quietly, as when the caller hangs up;
    // already on its way out, it finishes what it was doing.
    output.sink_dead = true;
    if (!runtime_end.ending) runtime_exit(0);
  }
}

void runtime_exit(int code) {
  if (!runtime_end.ending) {
    runtime_end.ending = true;
    if (runtime_end.closing) runtime_end.closing();
  }
  out_flush();
  plat_exit(code);
}

void out_raw(std::string_view bytes) {
  for (char c : bytes) emit_text_byte(uint8_t(c));
}

void out_raw_printf(const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_raw(buffer);
}

void out_char(uint8_t c) {
  emit_text_byte(c);
  switch (c) {
    case '\n':
      output.line_count++;
      output.line_length = 0;
      break;
    case '\f':
      output.line_count = 0;
      output.line_length = 0;
      break;
    case '\b':
      if (output.line_length > 0) output.line_length--;
      break;
    default:
      if (output.line_length == 0) output.line_start_attr = output.current_attr;
      if (output.line_length >= sizeof output.line_buffer) output.line_length = 0;
      output.line_buffer[output.line_length++] = c;
      break;
  }
  // The automatic pause: a page holds screen_rows - 1 lines. Screens of
  // fewer than two rows get no pause (it would prompt from inside itself).
  if (session.screen_rows >= 2 && output.line_count == int8_t(session.screen_rows - 1)) {
    output.line_count = 0;
    pause_prompt();
  }
}

void out_plain(const char* text) {
  while (*text) out_char(uint8_t(*text++));
}

void out_text(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (;;) {
    if (plat_take_break()) output.abort_flag = 1;
    if (*p == 0 || output.abort_flag) return;
    if (*p == CODE_INTRO) {
      if (p[1] == 0) return;  // a lone trailing code introducer is dropped
      apply_code(p[1]);
      p += 2;
    } else {
      out_char(*p++);
      // The ordinary bytes after it go in bulk, with the same result as
      // out_char on each (long files are shown this way).
      size_t n = ordinary_run(p, RUN_CHUNK);
      if (n == 0) continue;
      if (plat_take_break()) output.abort_flag = 1;
      if (output.abort_flag) return;
      out_ordinary_run(p, n);
      p += n;
    }
  }
}

void out_printf(const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_text(buffer);
}

void out_printf_plain(const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_plain(buffer);
}

uint16_t visible_length(const char* text) {
  uint16_t count = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == CODE_INTRO) {
      if (p[1] == 0) break;
      ++p;
      continue;
    }
    ++count;
  }
  return count;
}

void apply_code(uint8_t code) {
  if (code >= 127) {
    unsigned columns = code - 127u;
    if (ansi_terminal()) {
      out_printf("\x1b[%uC", columns);
    } else {
      for (unsigned i = 0; i < columns; ++i) out_char(' ');
    }
    return;
  }
  uint8_t a = output.current_attr;
  switch (std::toupper(code)) {
    case 'K': set_attr(a & 0xF8); break;
    case 'B': set_attr((a & 0xF8) | 1); break;
    case 'G': set_attr((a & 0xF8) | 2); break;
    case 'C': set_attr((a & 0xF8) | 3); break;
    case 'R': set_attr((a & 0xF8) | 4); break;
    case 'M': set_attr((a & 0xF8) | 5); break;
    case 'Y': set_attr((a & 0xF8) | 6); break;
    case 'W': set_attr(a | 7); break;
    case 'H': set_attr(a | 8); break;
    case 'I': set_attr(a | 0x80); break;
    case 'N': set_attr(7); break;
    case '0': set_attr(a & 0x8F); break;
    case '1': set_attr((a & 0x8F) | 0x40); break;
    case '2': set_attr((a & 0x8F) | 0x20); break;
    case '3': set_attr((a & 0x8F) | 0x60); break;
    case '4': set_attr((a & 0x8F) | 0x10); break;
    case '5': set_attr((a & 0x8F) | 0x50); break;
    case '6': set_attr((a & 0x8F) | 0x30); break;
    case '7': set_attr(a | 0x70); break;
    case '-':
      if (a & 0xF8) set_attr(7);
      break;
    case '_':
      if (a & 0xF0) set_attr(7);
      break;
    case 'L': clear_screen(); break;
    case 'P': pause_prompt(); break;
    default: break;  // not a code: the pair is consumed, nothing written
  }
}

void set_attr(uint8_t attr) {
  if (!ansi_terminal()) return;
  if (!(session.terminal_flags & term_color)) {
    // Monochrome: any background gives black on white, otherwise white (or
    // black) on black; intensity and blink pass.
    if (attr & 0x07) attr |= 0x07;
    if (attr & 0x70) attr |= 0x70;
    if ((attr & 0x07) && (attr & 0x70)) attr &= uint8_t(~0x07);
  }
  uint8_t current = output.current_attr;
  if (attr == current) return;
  if ((!(attr & 0x08) && (current & 0x08)) || (!(attr & 0x80) && (current & 0x80)) || attr == 7) {
    out_printf("\x1b[0m");
    current = output.current_attr = 7;
  }
  if (attr == 7) {
    output.current_attr = 7;
    return;
  }
  if ((attr & 0x80) && !(current & 0x80)) out_printf("\x1b[5m");
  if ((attr & 0x08) && !(current & 0x08)) out_printf("\x1b[1m");
  static const uint8_t ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC bit order to ANSI
  if ((attr & 0x07) != (current & 0x07)) out_printf("\x1b[3%dm", ansi_colour[attr & 0x07]);
  if ((attr & 0x70) != (current & 0x70)) out_printf("\x1b[4%dm", ansi_colour[(attr >> 4) & 0x07]);
  output.current_attr = attr;
}

void clear_screen() {
  if (ansi_terminal()) {
    out_printf("\x1b[2J");
  } else {
    // The caller's screen gets a form feed; on Linux the caller's terminal is
    // the only console, so there is no separate local screen to clear.
    out_char('\f');
  }
  output.line_count = 0;
}

void menu_line(const char* text) {
  bool plain = !ansi_terminal();
  set_attr(session.menu_text_attr);
  for (const char* p = text; *p; ++p) {
    if (*p == '~' && p[1] != 0) {
      if (plain) out_char('(');
      set_attr(session.menu_key_attr);
      out_char(uint8_t(p[1]));
      if (plain) out_char(')');
      set_attr(session.menu_text_attr);
      ++p;
    } else {
      out_char(uint8_t(*p));
    }
  }
  set_attr(7);
}

uint8_t strip_invalid_codes(char* text) {
  uint8_t met = 0;
  char* write = text;
  for (const char* read = text; *read;) {
    if (*read == CODE_INTRO) {
      ++met;
      uint8_t code = uint8_t(read[1]);
      if (code == 0) break;  // a lone introducer at the end goes
      if (code < 127 && is_attribute_code(uint8_t(std::toupper(code)))) {
        *write++ = read[0];
        *write++ = read[1];
      }
      read += 2;
    } else {
      *write++ = *read++;
    }
  }
  *write = 0;
  return met;
}
