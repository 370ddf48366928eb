#include "runtime/terminal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/charset.h"
#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/visit_end.h"

namespace {

// Hands bytes to the sink, in UTF-8 for a caller whose terminal shows it.
bool to_sink(output_state& output, const session_info& session, const uint8_t* data,
             size_t length) {
  if (!session.utf8_terminal) return platform.output_sink(data, length);
  if (output.wide.size() < length * 3) output.wide.resize(length * 3);
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) n += cp437_to_utf8(data[i], output.wide.data() + n);
  return platform.output_sink(output.wide.data(), n);
}

// False when the flush this needed found the caller gone: the byte is
// dropped, and the caller stops where it is.
bool emit(output_state& output, const session_info& session, uint8_t byte) {
  if (output.pending_length >= OUTPUT_CHUNK && !term_flush(output, session)) return false;
  output.pending[output.pending_length++] = byte;
  return true;
}

// The text stream: a line feed goes out as CR LF.
bool emit_text_byte(output_state& output, const session_info& session, uint8_t byte) {
  if (byte == '\n' && !emit(output, session, '\r')) return false;
  return emit(output, session, byte);
}


// Bytes of text that need term_char's own handling: the end of the text, the
// code introducer, and the three that change the line records (LF, FF, BS).
// Any other byte is stored in line_buffer and sent unchanged.
struct special_bytes {
  bool is[256] = {};
  constexpr special_bytes() {
    is[0] = is[CODE_INTRO] = is[uint8_t('\n')] = is[uint8_t('\f')] = is[uint8_t('\b')] = true;
  }
};
constexpr special_bytes special;

// The longest stretch written in one go by term_text before it looks at the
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

// line_buffer takes a run as term_char would, byte after byte, starting over
// at its first byte whenever it is full; only the bytes that stay in it are
// copied. The last round of the run (1 to 512 bytes) lies at the start; the
// rest of the buffer holds the round before it, which is either a whole
// round of the run or the one that filled the buffer up from line_length.
void store_in_line(output_state& output, const uint8_t* text, size_t n) {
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

// Exactly what term_char does for each of these bytes, for a run of bytes
// that are none of the special ones: they go out unchanged, and line_buffer
// takes them. No pause can come: ordinary bytes leave line_count alone, and
// the page check of the term_char before them has already found it below
// the limit.
void out_ordinary_run(output_state& output, const session_info& session, const uint8_t* text,
                      size_t n) {
  for (size_t done = 0; done < n;) {
    if (output.pending_length >= OUTPUT_CHUNK && !term_flush(output, session)) return;
    size_t take = std::min(n - done, OUTPUT_CHUNK - output.pending_length);
    std::memcpy(output.pending + output.pending_length, text + done, take);
    output.pending_length += take;
    done += take;
  }
  store_in_line(output, text, n);
}

// Attribute code bytes that strip_invalid_codes keeps (upper-cased).
bool is_attribute_code(uint8_t code) {
  if (code >= '0' && code <= '7') return true;
  return code != 0 && std::strchr("-BCGHIKLMNPRWY_", code) != nullptr;
}

}  // namespace

bool term_flush(output_state& output, const session_info& session) {
  if (output.pending_length == 0) return true;
  size_t length = output.pending_length;
  output.pending_length = 0;
  if (output.sink_dead) return true;
  if (!to_sink(output, session, output.pending, length)) {
    // Carrier lost: reported once, for the visit to end quietly, as when
    // the caller hangs up; already on its way out, the door finishes what
    // it was doing, and nothing is reported.
    output.sink_dead = true;
    if (!output.ending) {
      output.hung_up = true;
      return false;
    }
  }
  return true;
}

void term_raw(output_state& output, const session_info& session, std::string_view bytes) {
  for (char c : bytes)
    if (!emit_text_byte(output, session, uint8_t(c))) return;
}

void term_char(output_state& output, const session_info& session, uint8_t c) {
  if (!emit_text_byte(output, session, c)) return;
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
    output.pause_due = true;
  }
}

size_t term_text(output_state& output, const session_info& session, std::string_view text) {
  const uint8_t* const start = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = start + text.size();
  const uint8_t* p = start;
  auto stopped = [&] { return output.pause_due || output.hung_up; };
  for (;;) {
    if (plat_take_break()) output.abort_flag = 1;
    if (p == end || *p == 0 || output.abort_flag) return size_t(end - start);
    if (*p == CODE_INTRO) {
      if (p + 1 == end || p[1] == 0) return size_t(end - start);
      term_apply_code(output, session, p[1]);
      p += 2;
      if (stopped()) return size_t(p - start);
    } else {
      term_char(output, session, *p++);
      if (stopped()) return size_t(p - start);
      // The ordinary bytes after it go in bulk, with the same result as
      // term_char on each (long files are shown this way).
      size_t n = ordinary_run(p, std::min(RUN_CHUNK, size_t(end - p)));
      if (n == 0) continue;
      if (plat_take_break()) output.abort_flag = 1;
      if (output.abort_flag) return size_t(end - start);
      out_ordinary_run(output, session, p, n);
      p += n;
      if (stopped()) return size_t(p - start);
    }
  }
}

std::string wrap_lines(std::string_view text, size_t indent) {
  const std::string line_break = "\r\n" + std::string(indent, ' ');
  std::string out;
  out.reserve(text.size() + 8);
  size_t column = 0;                 // visible characters on the line so far
  size_t blank = std::string::npos;  // in out: the line's last blank
  size_t columns_after_blank = 0;    // visible characters after it
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == CODE_INTRO && i + 1 < text.size()) {  // an attribute code takes no column
      out += c;
      out += text[++i];
      continue;
    }
    if (c == '\r' || c == '\n') {
      out += c;
      column = 0;
      blank = std::string::npos;
      continue;
    }
    if (column >= WRAP_COLUMNS && c == ' ') {  // the line is full: its end is here
      out += line_break;
      column = indent;
      blank = std::string::npos;
      continue;
    }
    if (column >= WRAP_COLUMNS && blank != std::string::npos &&
        indent + columns_after_blank < WRAP_COLUMNS) {
      out.replace(blank, 1, line_break);
      column = indent + columns_after_blank;
      blank = std::string::npos;
    } else if (column >= WRAP_COLUMNS && indent > 0) {
      // A word longer than a continued line (a long path in the error log)
      // is broken at the edge and goes on indented: left whole, the
      // terminal would cut it and show the rest at column 0, where it reads
      // as the start of another entry.
      out += line_break;
      column = indent;
      blank = std::string::npos;
    }
    if (c == ' ') {
      blank = out.size();
      columns_after_blank = 0;
    } else {
      ++columns_after_blank;
    }
    out += c;
    ++column;
  }
  return out;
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

void term_apply_code(output_state& output, const session_info& session, uint8_t code) {
  if (code >= 127) {
    unsigned columns = code - 127u;
    if (ansi_terminal(session)) {
      term_text(output, session, "\x1b[" + std::to_string(columns) + "C");
    } else {
      for (unsigned i = 0; i < columns && !output.hung_up; ++i) term_char(output, session, ' ');
    }
    return;
  }
  const uint8_t a = output.current_attr;
  auto foreground = [&output, &session, a](uint8_t colour) {
    term_set_attr(output, session, uint8_t((a & ~ATTR_FOREGROUND) | colour));
  };
  auto background = [&output, &session, a](uint8_t colour) {
    term_set_attr(output, session, uint8_t((a & ~ATTR_BACKGROUND) | colour << 4));
  };
  switch (std::toupper(code)) {
    case 'K': foreground(0); break;
    case 'B': foreground(COLOUR_BLUE); break;
    case 'G': foreground(COLOUR_GREEN); break;
    case 'C': foreground(COLOUR_GREEN | COLOUR_BLUE); break;
    case 'R': foreground(COLOUR_RED); break;
    case 'M': foreground(COLOUR_RED | COLOUR_BLUE); break;
    case 'Y': foreground(COLOUR_RED | COLOUR_GREEN); break;
    case 'W': term_set_attr(output, session, a | ATTR_FOREGROUND); break;
    case 'H': term_set_attr(output, session, a | ATTR_BRIGHT); break;
    case 'I': term_set_attr(output, session, a | ATTR_BLINK); break;
    case 'N': term_set_attr(output, session, ATTR_NORMAL); break;
    // The background digits follow the ANSI colour numbers.
    case '0': background(0); break;
    case '1': background(COLOUR_RED); break;
    case '2': background(COLOUR_GREEN); break;
    case '3': background(COLOUR_RED | COLOUR_GREEN); break;
    case '4': background(COLOUR_BLUE); break;
    case '5': background(COLOUR_RED | COLOUR_BLUE); break;
    case '6': background(COLOUR_GREEN | COLOUR_BLUE); break;
    case '7': term_set_attr(output, session, a | ATTR_BACKGROUND); break;
    case '-':  // normal again after any intensity, background or blink
      if (a & ~ATTR_FOREGROUND) term_set_attr(output, session, ATTR_NORMAL);
      break;
    case '_':  // normal again after any background or blink
      if (a & (ATTR_BACKGROUND | ATTR_BLINK)) term_set_attr(output, session, ATTR_NORMAL);
      break;
    case 'L': term_clear_screen(output, session); break;
    case 'P': output.pause_due = true; break;
    default: break;  // not a code: the pair is consumed, nothing written
  }
}

void term_set_attr(output_state& output, const session_info& session, uint8_t attr) {
  if (!ansi_terminal(session)) return;
  if (!(session.terminal_flags & TERM_COLOR)) {
    // Monochrome: any background gives black on white, otherwise white (or
    // black) on black; intensity and blink pass.
    if (attr & ATTR_FOREGROUND) attr |= ATTR_FOREGROUND;
    if (attr & ATTR_BACKGROUND) attr |= ATTR_BACKGROUND;
    if ((attr & ATTR_FOREGROUND) && (attr & ATTR_BACKGROUND)) attr &= uint8_t(~ATTR_FOREGROUND);
  }
  uint8_t current = output.current_attr;
  if (attr == current) return;
  // Intensity and blink are only switched off by a reset to normal.
  bool drops_bright = !(attr & ATTR_BRIGHT) && (current & ATTR_BRIGHT);
  bool drops_blink = !(attr & ATTR_BLINK) && (current & ATTR_BLINK);
  if (drops_bright || drops_blink || attr == ATTR_NORMAL) {
    term_text(output, session, "\x1b[0m");
    current = output.current_attr = ATTR_NORMAL;
  }
  if (attr == ATTR_NORMAL) {
    output.current_attr = ATTR_NORMAL;
    return;
  }
  if ((attr & ATTR_BLINK) && !(current & ATTR_BLINK)) term_text(output, session, "\x1b[5m");
  if ((attr & ATTR_BRIGHT) && !(current & ATTR_BRIGHT)) term_text(output, session, "\x1b[1m");
  static const uint8_t ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC bit order to ANSI
  uint8_t fore = attr & ATTR_FOREGROUND, back = (attr & ATTR_BACKGROUND) >> 4;
  const char sgr[] = {'\x1b', '[', '3', char('0' + ansi_colour[fore]), 'm'};
  if (fore != (current & ATTR_FOREGROUND))
    term_text(output, session, std::string_view(sgr, sizeof sgr));
  const char back_sgr[] = {'\x1b', '[', '4', char('0' + ansi_colour[back]), 'm'};
  if (back != (current & ATTR_BACKGROUND) >> 4)
    term_text(output, session, std::string_view(back_sgr, sizeof back_sgr));
  output.current_attr = attr;
}

void term_clear_screen(output_state& output, const session_info& session) {
  if (ansi_terminal(session)) {
    // The screen is erased and the cursor put in its top left corner: the
    // terminals the door was first written for did both on the erase
    // alone, today's terminals leave the cursor where it was.
    term_text(output, session, "\x1b[2J\x1b[H");
  } else {
    // The caller's screen gets a form feed; on Linux the caller's terminal is
    // the only console, so there is no separate local screen to clear.
    term_char(output, session, '\f');
  }
  if (!output.hung_up) output.line_count = 0;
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
