// The runtime's own state for one visit: the caller's session, the
// terminal's output, the keys, the line editor's carry, the node records'
// memory and the error log. The program's top builds one for the visit
// (the door's visit context holds it) and hands it down by reference to
// whatever prints, reads keys or logs; a test or a fuzz case builds its
// own, so nothing of one visit reaches the next, and a fresh one is the
// runtime as at the start of a run.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "runtime/key_decode.h"
#include "runtime/session_state.h"
#include "runtime/terminal.h"

// A screen line a node dialogue interrupted, shown again after it.
struct saved_line {
  uint8_t attr;      // attribute the line started in
  char text[513];    // the line's bytes, NUL-terminated
  uint8_t end_attr;  // current_attr when the line was interrupted
};

struct key_state {
  uint8_t key_queue[256];    // push-back ring
  uint16_t key_queue_read;   // next key to take
  uint16_t key_queue_write;  // next free place; empty when equal to read
  int pending_key = -1;      // a byte the wait took from the source, -1 if none
  uint8_t kept_raw[256];     // bytes read ahead of the key source (the terminal probe)
  uint16_t kept_raw_read;    // next kept byte to decode
  uint16_t kept_raw_count;   // kept bytes in all
  key_decoder decoder;       // turns the source's bytes into keys
  decoded_keys decoded;      // keys decoded and not yet taken, first first
  saved_line line_stack[4];  // screen lines interrupted by node dialogues
  uint8_t line_stack_depth;  // entries of line_stack in use
  uint16_t hook_busy;        // 1 while the message-a-node dialogue runs
};

// What the line editor keeps from one get_line to the next.
struct line_editor_state {
  char wrap_carry[81];  // start of the next line after a word wrap; emptied by each get_line
};

// The nodes whose record the file was found too short to hold: the
// sysop's error log says so once a visit for each, however often the node
// list reads them (a NODE.DAB shorter than the host's node count would
// otherwise add a line per missing node at every Ctrl-U).
struct node_records_state {
  std::bitset<256> short_file_logged;
};

// The sysop's error log (error_log.h).
struct error_log_state {
  std::string path;  // the log file; empty: nothing is logged
};

// Each member starts as a value-initialised one, so that however a
// visit_runtime is made it is the runtime at the start of a run.
struct visit_runtime {
  session_info session{};             // the caller's session, from the host's files
  output_state output{};              // the terminal's buffer, line records and status
  key_state keys{};                   // keys pushed back, decoded and pending
  line_editor_state line_editor{};    // the word carried over a wrap
  node_records_state node_records{};  // NODE.DAB faults already logged
  error_log_state error_log{};        // where the sysop's error log goes
};
