// Keyboard input: the caller's keys with a push-back ring, the node hooks
// (Ctrl-U lists nodes, Ctrl-P or Ctrl-^ messages a node, at any wait), the
// inactivity warning and time-out, the time limit, carrier loss (each of
// which ends the visit: end_visit, visit_end.h), and the two
// prompts built on them: the "[Hit a key]" pause and the menu-key reader.
#pragma once

#include <cstdint>

#include "runtime/key_decode.h"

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
  saved_line line_stack[4];  // screen lines interrupted by node hooks
  uint8_t line_stack_depth;  // entries of line_stack in use
  uint16_t hook_busy;        // 1 while the message-a-node hook runs
  // The node hooks behind Ctrl-P (or Ctrl-^) and Ctrl-U, which read keys
  // themselves: the key reader lies below them and reaches them only
  // through this seam, set by runtime_reset and kept by keys_reset. Null:
  // the key does nothing.
  struct {
    void (*message_node)();  // the message-a-node dialogue
    void (*list_nodes)();    // the node list, this node included
  } hooks;
};
extern key_state keys;

// Empty ring and decoder, no line saved; the hooks kept (part of runtime_reset).
void keys_reset();

// The next key or 0; runs the control keys (hooks, Ctrl-C). Keys pushed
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
