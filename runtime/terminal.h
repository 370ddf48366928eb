// The terminal: every byte the caller sees goes through here. It only
// writes: it keeps the line count, a copy of the current screen line (shown
// again after a node dialogue), and turns attribute codes (0x01 followed by
// a code byte) into ANSI sequences or nothing. It reads no key and ends no
// visit; what the layer above must act on it leaves as a status in
// `output`: a page is full or the pause code came (pause_due), the caller
// is gone (hung_up). The writers that act on them are interaction.h's.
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
#include <vector>

#include "runtime/session_state.h"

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
  // a flag, never written from a handler); term_text writes nothing while it
  // is set. get_key clears it each time it starts waiting.
  uint8_t abort_flag;
  // Bytes for the sink, already in their on-the-wire form; page-aligned,
  // where the kernel copies from them fastest.
  alignas(4096) uint8_t pending[OUTPUT_CHUNK + 2];
  size_t pending_length;  // valid bytes of pending
  bool sink_dead;         // the caller is gone; nothing more is written
  // A page is full (screen_rows - 1 lines; no pause on fewer than two
  // rows) or the pause code came: the "[Hit a key]" pause is due. The
  // writer that set it stopped right after; the layer above runs the pause
  // and clears it.
  bool pause_due;
  // The sink has just found the caller gone, outside the visit's closing:
  // the writer that found it stopped where it was, and the layer above
  // ends the visit (clearing it as it does).
  bool hung_up;
  // The visit is ending and its closing runs (runtime_finish): what no
  // longer reaches the caller is dropped, and it ends nothing.
  bool ending;
  // The pending bytes as a UTF-8 caller gets them (each byte 80h-FFh takes
  // up to three); scratch that holds nothing between two flushes, grown to
  // the largest flush so far, so that a visit that never meets a UTF-8
  // caller never makes or clears it.
  std::vector<uint8_t> wide;
};

// The functions below write into `output`, shaped by the caller's terminal
// as `session` describes it (ANSI, colour, UTF-8, the screen's rows).
// One byte of text: LF and form feed keep the line count (a full page sets
// pause_due), backspace takes back a byte of the line copy.
void term_char(output_state& output, const session_info& session, uint8_t c);
// Text with attribute codes, up to its end or a NUL, stopping while
// abort_flag is set; or stopping early, right after the byte or code that
// set pause_due or hung_up. Returns how many bytes of text it took.
size_t term_text(output_state& output, const session_info& session, std::string_view text);
void term_apply_code(output_state& output, const session_info& session, uint8_t code);
void term_set_attr(output_state& output, const session_info& session, uint8_t attr);
void term_clear_screen(output_state& output, const session_info& session);
// Bytes as they are, LF as CR LF, bypassing the line records.
void term_raw(output_state& output, const session_info& session, std::string_view bytes);
// Hands the buffered bytes to the output sink. False when it found the
// caller gone (hung_up is then set); while the visit is ending, what no
// longer reaches the caller is dropped and it returns true.
bool term_flush(output_state& output, const session_info& session);

// A line that would pass WRAP_COLUMNS visible characters is broken at its
// last blank before that, so a word is never cut in two at the screen's
// edge. A word longer than a line is left whole, unless continued lines are
// indented: it is then broken at the edge and goes on on an indented line.
constexpr size_t WRAP_COLUMNS = 79;
// `text` with those line breaks put in ("\r\n" for the blank), each
// followed by `indent` blanks that start the continued line.
std::string wrap_lines(std::string_view text, size_t indent = 0);
uint16_t visible_length(const char* text);
// Removes 0x01 pairs whose code is not an attribute code; returns the number
// of 0x01 bytes met (8 bits).
uint8_t strip_invalid_codes(char* text);
