// The line editor: every free-text input of the door (codes, level choices,
// paths, settings answers, node messages).
#pragma once

#include <cstdint>

#include "runtime/keys.h"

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
