// The main menu: the loop the door runs from start-up to its end, the table
// of commands behind its keys, and the rules for leaving the door.
#pragma once

#include <cstdint>

#include "door/visit_context.h"

// Draws the title, the caller's menu, the sysop block for level 90 and
// above, and the menu prompt.
void draw_menu(visit_context& v);

// Runs the command behind one menu key; a sysop key below level 90, or a
// command whose part of the door is not built, does nothing.
void run_menu_key(visit_context& v, uint8_t key);

// Draw, read a key, run it, start over; never returns (the visit ends by
// end_visit: Q, or the runtime's own ends).
[[noreturn]] void main_menu(visit_context& v);
