#include "runtime/output.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/charset.h"
#include "runtime/keys.h"
#include "runtime/platform.h"
#include "runtime/session.h"

output_state output;
volatile uint8_t abort_flag = 0;
runtime_end_state runtime_end = {nullptr, false};

namespace {

constexpr uint8_t CODE_INTRO = 0x01;
constexpr size_t FORMAT_BUFFER = 1024;
// The most handed to the sink at once: as much as a pipe holds, so that a
// long file goes out in few writes and few wake-ups of the reader.
constexpr size_t SINK_CHUNK = 65536;

// Bytes waiting for the output sink, already in their on-the-wire form.
// Page-aligned, where the kernel copies from them fastest.
alignas(4096) uint8_t pending[SINK_CHUNK + 2];
size_t pending_length = 0;
bool sink_dead = false;  // the caller is gone; nothing more is written

// The bytes for a UTF-8 caller: each byte 80h-FFh takes up to three.
alignas(4096) uint8_t wide[SINK_CHUNK * 3 + 6];

// Hands bytes to the sink, in UTF-8 for a caller whose terminal shows it.
bool to_sink(const uint8_t* data, size_t length) {
  if (!session.utf8_terminal) return platform.output_sink(data, length);
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) n += cp437_to_utf8(data[i], wide + n);
  return platform.output_sink(wide, n);
}

void emit(uint8_t byte) {
  if (pending_length >= SINK_CHUNK) out_flush();
  pending[pending_length++] = byte;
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

// The count of ordinary bytes at the start of text, at most limit. Sixteen
// bytes are looked at in one go where the processor can: every special
// byte is below 0Dh, so a stretch with no byte that low is ordinary
// throughout.
size_t ordinary_run(const uint8_t* text, size_t limit) {
  size_t n = 0;
#if defined(__SSE2__)
  const __m128i highest_special = _mm_set1_epi8(0x0C);
  for (; limit - n >= 16; n += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(block, highest_special), block);
    if (_mm_movemask_epi8(low) != 0) break;
  }
#endif
  while (n < limit && !special.is[text[n]]) ++n;
  return n;
}

// line_buffer takes a run as out_char would, byte after byte, starting over
// at its first byte whenever it is full; only the bytes that stay in it are
// copied. The last round of the run (1 to 512 bytes) lies at the start; the
// rest of the buffer holds the round before it, which is either a whole
// round of the run or the one that filled the buffer up from line_length.
void store_in_line(const uint8_t* text, size_t n) {
  constexpr size_t SIZE = sizeof output.line_buffer;
  uint8_t* line = output.line_buffer;
  size_t length = output.line_length;
  if (length == 0) output.line_start_attr = output.current_attr;
  if (n <= SIZE - length) {
    std::memcpy(line + length, text, n);
    output.line_length = uint16_t(length + n);
    return;
  }
  size_t after_first = n - (SIZE - length);  // the bytes after the buffer first fills
  size_t last = (after_first - 1) % SIZE + 1;
  std::memcpy(line, text + n - last, last);
  if (after_first > SIZE) {
    std::memcpy(line + last, text + n - SIZE, SIZE - last);
  } else {
    size_t from = std::max(last, length);
    std::memcpy(line + from, text + from - length, SIZE - from);
  }
  output.line_length = uint16_t(last);
}

// Exactly what out_char does for each of these bytes, for a run of bytes
// that are none of the special ones: they go out unchanged, and line_buffer
// takes them. No pause can come: ordinary bytes leave line_count alone, and
// the pause check of the out_char before them has already found it below
// the limit.
void out_ordinary_run(const uint8_t* text, size_t n) {
  for (size_t done = 0; done < n;) {
    if (pending_length >= SINK_CHUNK) out_flush();
    size_t take = std::min(n - done, SINK_CHUNK - pending_length);
    std::memcpy(pending + pending_length, text + done, take);
    pending_length += take;
    done += take;
  }
  store_in_line(text, n);
}

bool ansi() { return (session.terminal_flags & term_ansi) != 0; }

// Attribute code bytes that strip_invalid_codes keeps (upper-cased).
bool is_attribute_code(uint8_t code) {
  if (code >= '0' && code <= '7') return true;
  return code != 0 && std::strchr("-BCGHIKLMNPRWY_", code) != nullptr;
}

}  // namespace

void output_reset() {
  std::memset(&output, 0, sizeof output);
  runtime_end = runtime_end_state{};
  abort_flag = 0;
  pending_length = 0;
  sink_dead = false;
}

void out_flush() {
  if (pending_length == 0) return;
  size_t length = pending_length;
  pending_length = 0;
  if (sink_dead) return;
  if (!to_sink(pending, length)) {
    // Carrier lost: the door ends quietly, as when the caller hangs up;
    // already on its way out, it finishes what it was doing.
    sink_dead = true;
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

namespace {

// out_text over [p, end): stops at the end, at a NUL, or once abort_flag
// is set. A code introducer with nothing after it is dropped.
void out_text_range(const uint8_t* p, const uint8_t* end) {
  for (;;) {
    if (plat_take_break()) abort_flag = 1;
    if (p == end || *p == 0 || abort_flag) return;
    if (*p == CODE_INTRO) {
      if (p + 1 == end || p[1] == 0) return;
      apply_code(p[1]);
      p += 2;
    } else {
      out_char(*p++);
      // The ordinary bytes after it go in bulk, with the same result as
      // out_char on each (long files are shown this way).
      size_t n = ordinary_run(p, std::min(RUN_CHUNK, size_t(end - p)));
      if (n == 0) continue;
      if (plat_take_break()) abort_flag = 1;
      if (abort_flag) return;
      out_ordinary_run(p, n);
      p += n;
    }
  }
}

}  // namespace

void out_text(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  out_text_range(p, p + std::strlen(text));
}

void out_text_bytes(std::string_view text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  out_text_range(p, p + text.size());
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
    if (ansi()) {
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
  if (!ansi()) return;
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
  if (ansi()) {
    out_printf("\x1b[2J");
  } else {
    // The caller's screen gets a form feed; on Linux the caller's terminal is
    // the only console, so there is no separate local screen to clear.
    out_char('\f');
  }
  output.line_count = 0;
}

void menu_line(const char* text) {
  bool plain = !ansi();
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
