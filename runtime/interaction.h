// The interaction layer: what writes with the "[Hit a key]" pause, reads
// the caller's keys, and may end the visit (end_visit, visit_end.h). It
// lies on the terminal (terminal.h), which only writes, and acts on the
// status the terminal leaves: the pause when a page is full, the end of
// the visit when the caller is gone. Keyboard input: the caller's keys
// with a push-back ring, the node dialogues (Ctrl-U lists nodes, Ctrl-P or
// Ctrl-^ messages a node, at any wait), the inactivity warning and
// time-out, the time limit, carrier loss, and the prompts built on them:
// the pause, the menu-key reader, the line editor.
//
// The layer calls itself back by nature: any write may pause for a key,
// any key wait may run a dialogue, which writes and reads lines. Hence one
// header for the whole layer, implemented in keys.cc (keys, the pause, the
// menu key), output.cc (the writers), line_editor.cc and node_messages.cc
// (the dialogues); nothing below it calls it.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/key_decode.h"
#include "runtime/terminal.h"
#include "runtime/visit_runtime.h"

// Writers. Bytes collected in the terminal's buffer go to the output sink
// in one go, at the latest before every wait for a key and before exit.
// The stream is a text stream: each LF goes out as CR LF. A full page
// pauses (pause_prompt); the caller found gone ends the visit (end_visit(0))
// unless it is ending already.
//
// Escape sequences written:
//   ESC[0m reset, ESC[1m bright, ESC[5m blink, ESC[30m-37m foreground,
//   ESC[40m-47m background, ESC[2J ESC[H clear screen, ESC[nC cursor right.
void out_char(visit_runtime& rt, uint8_t c);
void out_plain(visit_runtime& rt,
               const char* text);  // out_char on every byte; no codes, no abort check
void out_text(visit_runtime& rt, const char* text);  // acts on codes; stops while abort_flag is set
// out_text for a text whose length is known (a whole file): the same bytes
// as out_text gives (it too stops at a NUL), without a first pass to find
// the text's end.
void out_text_bytes(visit_runtime& rt, std::string_view text);
void out_printf(visit_runtime& rt, const char* format, ...) __attribute__((format(printf, 2, 3)));
void out_printf_plain(visit_runtime& rt, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// out_printf for the door's own messages whose words (a path, a name) may
// make a line longer than the screen: broken as wrap_lines does.
void out_printf_wrapped(visit_runtime& rt, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void apply_code(visit_runtime& rt, uint8_t code);
void set_attr(visit_runtime& rt, uint8_t attr);
void clear_screen(visit_runtime& rt);
void menu_line(visit_runtime& rt, const char* text);
// Bytes straight to standard output, LF as CR LF, bypassing the line
// records: start-up messages before the session exists, and the count's
// backspaces.
void out_raw(visit_runtime& rt, std::string_view bytes);
void out_raw_printf(visit_runtime& rt, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Hands the buffered bytes to the output sink.
void out_flush(visit_runtime& rt);

// Input flags of get_key and get_line.
constexpr uint16_t IN_UPPER = 0x0001;       // letters upper-cased
constexpr uint16_t IN_CAPITALISE = 0x0002;  // capital after start, space, "-", "." or "_"
constexpr uint16_t IN_DIGITS = 0x0004;      // of printable keys only digits
constexpr uint16_t IN_WRAP = 0x0008;        // word wrap at the maximum
constexpr uint16_t IN_CODES = 0x0010;       // attribute codes may be typed
constexpr uint16_t IN_FIELD = 0x0040;       // draw an input field (ANSI)
constexpr uint16_t IN_EDIT = 0x0080;        // start from the buffer's text
constexpr uint16_t IN_EMPTY_EXIT = 0x0100;  // return as soon as the line is empty
constexpr uint16_t IN_NO_NEWLINE = 0x0200;  // Enter writes neither CR nor LF
constexpr uint16_t IN_LETTERS = 0x0400;     // of printable keys only letters

// The next key or 0; runs the control keys (the node dialogues, Ctrl-C). Keys pushed
// back come first, then keys decoded from the caller's bytes (one byte of
// the source per call: 0 while a sequence or character is unfinished).
uint8_t poll_key(visit_runtime& rt);
void push_key(visit_runtime& rt, uint8_t key);
// Keeps a byte of the caller's that was read before its time: it is decoded
// before anything the source gives later. Beyond 256 bytes they are lost.
void keep_raw_key(visit_runtime& rt, uint8_t byte);
// Waits for an accepted key (never 0), watching inactivity, the time limit
// and the carrier; may end the visit (end_visit).
uint8_t get_key(visit_runtime& rt, uint16_t flags);
// Waits for a key of `list` (upper-cased) or, when maximum is non-zero, a
// number up to maximum: a number comes back OR 0x8000, Enter alone as 0.
uint16_t get_menu_key(visit_runtime& rt, const char* list, uint16_t maximum);
void pause_prompt(visit_runtime& rt);
void check_time_left(visit_runtime& rt);
void check_carrier(visit_runtime& rt);
int break_handler(visit_runtime& rt);
void release_time_slice();
void wait_ms(uint16_t ms);

// Reads a line of at most `maximum` (1-80; a larger one is taken as 80)
// characters into buffer (which holds maximum + 1 bytes). Returns the
// length: of the line as typed on Enter, of the centred text after Ctrl-V,
// of the line that stays after a word wrap, 0 through IN_EMPTY_EXIT (buffer
// then unchanged).
uint16_t get_line(visit_runtime& rt, char* buffer, uint16_t maximum, uint16_t flags);

// Rewrites a field from its start and puts the cursor back; only IN_CODES
// of flags is looked at.
void redraw_field(visit_runtime& rt, const char* text, uint16_t cursor, uint16_t length,
                  uint16_t flags);

// The node list, written with the status line of every active node (this
// one only when include_self); returns how many other nodes it listed.
// Ctrl-U at any wait lists them all.
uint16_t list_nodes(visit_runtime& rt, bool include_self);
// The message-a-node dialogue (Ctrl-P at any wait).
void node_message_prompt(visit_runtime& rt);
