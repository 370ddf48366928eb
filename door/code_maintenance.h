// The sysop's three small commands on a code list: show it, put one new
// code at its head by hand, and count the codes left (menu keys [ ] { } ( )).
// Each does nothing below level 90 and ends with a pause.
#pragma once

#include <string>
#include <string_view>

#include "runtime/platform.h"
#include "runtime/visit_runtime.h"
#include "store/code_list.h"

// ---- The sysop menu's commands ----------------------------------------------

// The heading, the list file as it is, and an end line.
void view_code_list(visit_runtime& rt, const code_list& list);

// Reads a code of seven characters and, under the list's lock, makes it the
// first line of the list; the list as it was stays behind as the backup.
// A code shorter than seven characters (after trimming) is refused without
// a word. The code is read before the lock is taken: the lock is never held
// while the door waits for the sysop's keys.
void add_code(visit_runtime& rt, const code_list& list);

// Counts the list's lines (blank and short lines included; a missing list
// has none) and shows the count running up in place: "None!" for none.
void count_codes(visit_runtime& rt, const code_list& list);
