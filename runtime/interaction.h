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

// Writers. Bytes collected in the terminal's buffer go to the output sink
// in one go, at the latest before every wait for a key and before exit.
// The stream is a text stream: each LF goes out as CR LF. A full page
// pauses (pause_prompt); the caller found gone ends the visit (end_visit(0))
// unless it is ending already.
//
// Escape sequences written:
//   ESC[0m reset, ESC[1m bright, ESC[5m blink, ESC[30m-37m foreground,
//   ESC[40m-47m background, ESC[2J ESC[H clear screen, ESC[nC cursor right.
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
// make a line longer than the screen: broken as wrap_lines does.
void out_printf_wrapped(const char* format, ...) __attribute__((format(printf, 1, 2)));
void apply_code(uint8_t code);
void set_attr(uint8_t attr);
void clear_screen();
void menu_line(const char* text);
// Bytes straight to standard output, LF as CR LF, bypassing the line
// records: start-up messages before the session exists, and the count's
// backspaces.
void out_raw(std::string_view bytes);
void out_raw_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands the buffered bytes to the output sink.
void out_flush();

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

struct saved_line {
  uint8_t attr;      // attribute the line started in
  char text[513];    // the line's bytes, NUL-terminated
  uint8_t end_attr;  // current_attr when the line was interrupted
};

struct key_state {
  uint8_t key_queue[256];    // push-back ring
  uint16_t key_queue_read;   // next key to take
  uint16_t key_queue_write;  // next free place; empty when equal to read
  int pending_key;           // a byte the wait took from the source, -1 if none
  uint8_t kept_raw[256];     // bytes read ahead of the key source (the terminal probe)
  uint16_t kept_raw_read;    // next kept byte to decode
  uint16_t kept_raw_count;   // kept bytes in all
  key_decoder decoder;       // turns the source's bytes into keys
  decoded_keys decoded;      // keys decoded and not yet taken, first first
  saved_line line_stack[4];  // screen lines interrupted by node dialogues
  uint8_t line_stack_depth;  // entries of line_stack in use
  uint16_t hook_busy;        // 1 while the message-a-node dialogue runs
};
extern key_state keys;

// Empty ring and decoder, no line saved (part of runtime_reset).
void keys_reset();

// The next key or 0; runs the control keys (the node dialogues, Ctrl-C). Keys pushed
// back come first, then keys decoded from the caller's bytes (one byte of
// the source per call: 0 while a sequence or character is unfinished).
uint8_t poll_key();
void push_key(uint8_t key);
// Keeps a byte of the caller's that was read before its time: it is decoded
// before anything the source gives later. Beyond 256 bytes they are lost.
void keep_raw_key(uint8_t byte);
// Waits for an accepted key (never 0), watching inactivity, the time limit
// and the carrier; may end the visit (end_visit).
uint8_t get_key(uint16_t flags);
// Waits for a key of `list` (upper-cased) or, when maximum is non-zero, a
// number up to maximum: a number comes back OR 0x8000, Enter alone as 0.
uint16_t get_menu_key(const char* list, uint16_t maximum);
void pause_prompt();
void check_time_left();
void check_carrier();
int break_handler();
void release_time_slice();
void wait_ms(uint16_t ms);

// What the editor keeps from one get_line to the next.
struct line_editor_state {
  char wrap_carry[81];  // start of the next line after a word wrap; emptied by each get_line
};
extern line_editor_state line_editor;

// Forgets the carried word (the start of a run, and a dialogue that must not
// inherit the interrupted line's wrap).
void line_editor_reset();

// Reads a line of at most `maximum` (1-80; a larger one is taken as 80)
// characters into buffer (which holds maximum + 1 bytes). Returns the
// length: of the line as typed on Enter, of the centred text after Ctrl-V,
// of the line that stays after a word wrap, 0 through IN_EMPTY_EXIT (buffer
// then unchanged).
uint16_t get_line(char* buffer, uint16_t maximum, uint16_t flags);

// Rewrites a field from its start and puts the cursor back; only IN_CODES
// of flags is looked at.
void redraw_field(const char* text, uint16_t cursor, uint16_t length, uint16_t flags);

// The node list, written with the status line of every active node (this
// one only when include_self); returns how many other nodes it listed.
// Ctrl-U at any wait lists them all.
uint16_t list_nodes(bool include_self);
// The message-a-node dialogue (Ctrl-P at any wait).
void node_message_prompt();
