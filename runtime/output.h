// Terminal output: every byte the caller sees goes through here. Keeps the
// line count for the automatic "[Hit a key]" pause, a copy of the current
// screen line (shown again after a node hook), and turns attribute codes
// (0x01 followed by a code byte) into ANSI sequences or nothing.
//
// Escape sequences written:
//   ESC[0m reset, ESC[1m bright, ESC[5m blink, ESC[30m-37m foreground,
//   ESC[40m-47m background, ESC[2J ESC[H clear screen, ESC[nC cursor right.
//
// Bytes are collected in a buffer and handed to the platform's output sink
// in one go, at the latest before every wait for a key and before exit. The
// stream is a text stream: each LF goes out as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The PC text attribute: foreground colour in bits 0-2, background colour
// in bits 4-6 (each colour made of the three bits below), high intensity
// and blink.
constexpr uint8_t ATTR_FOREGROUND = 0x07;
constexpr uint8_t ATTR_BRIGHT = 0x08;
constexpr uint8_t ATTR_BACKGROUND = 0x70;
constexpr uint8_t ATTR_BLINK = 0x80;
constexpr uint8_t ATTR_NORMAL = 0x07;  // white on black
constexpr uint8_t COLOUR_BLUE = 1;
constexpr uint8_t COLOUR_GREEN = 2;
constexpr uint8_t COLOUR_RED = 4;

// The byte that starts an attribute code; the code byte follows it.
constexpr uint8_t CODE_INTRO = 0x01;

// The most collected before it goes to the output sink in one go: as much
// as a pipe holds, so that a long file goes out in few writes and few
// wake-ups of the reader.
constexpr size_t OUTPUT_CHUNK = 65536;

struct output_state {
  uint8_t current_attr;      // attribute the terminal is known to be in (ANSI only); 0 at start
  int8_t line_count;         // line feeds since the last reset (pause, key request, clear)
  uint8_t line_buffer[512];  // bytes written since the last LF or form feed; not NUL-terminated
  uint16_t line_length;      // valid bytes of line_buffer, 0-512
  uint8_t line_start_attr;   // current_attr when the line's first byte was stored
  // Set by Ctrl-C and Ctrl-Break (the platform's break signal is taken as
  // a flag, never written from a handler); out_text writes nothing while it
  // is set. get_key clears it each time it starts waiting.
  uint8_t abort_flag;
  // Bytes for the sink, already in their on-the-wire form; page-aligned,
  // where the kernel copies from them fastest.
  alignas(4096) uint8_t pending[OUTPUT_CHUNK + 2];
  size_t pending_length;  // valid bytes of pending
  bool sink_dead;         // the caller is gone; nothing more is written
  // The "[Hit a key]" pause, which reads a key: output lies below the key
  // reader and reaches it only through this seam, set by runtime_reset and
  // kept by output_reset. Run when a page is full and for the pause code;
  // null (before the runtime's first reset): no pause.
  void (*pause)();
};
extern output_state output;

// Zero state, empty buffer, the pause kept (part of runtime_reset).
void output_reset();

void out_char(uint8_t c);
void out_plain(const char* text);  // out_char on every byte; no codes, no abort check
void out_text(const char* text);   // acts on codes; stops while abort_flag is set
// out_text for a text whose length is known (a whole file): the same bytes
// as out_text gives (it too stops at a NUL), without a first pass to find
// the text's end.
void out_text_bytes(std::string_view text);
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_printf_plain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// out_printf for the door's own messages whose words (a path, a name) may
// make a line longer than the screen: a line that would pass WRAP_COLUMNS
// visible characters is broken at its last blank before that, so a word
// is never cut in two at the screen's edge. A word longer than a line is
// left whole, unless continued lines are indented (below): it is then
// broken at the edge and goes on on an indented line.
constexpr size_t WRAP_COLUMNS = 79;
void out_printf_wrapped(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `text` with those line breaks put in ("\r\n" for the blank), each
// followed by `indent` blanks that start the continued line.
std::string wrap_lines(std::string_view text, size_t indent = 0);
uint16_t visible_length(const char* text);
void apply_code(uint8_t code);
void set_attr(uint8_t attr);
void clear_screen();
void menu_line(const char* text);
// Removes 0x01 pairs whose code is not an attribute code; returns the number
// of 0x01 bytes met (8 bits).
uint8_t strip_invalid_codes(char* text);

// Bytes straight to standard output, LF as CR LF, bypassing the line
// records: start-up messages before the session exists, and the count's
// backspaces.
void out_raw(std::string_view bytes);
void out_raw_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands the buffered bytes to the output sink. When the caller is gone the
// visit ends (end_visit(0), visit_end.h), unless it is ending already.
void out_flush();
