// The sysop's three small commands on a code list: show it, put one new
// code at its head by hand, and count the codes left (menu keys [ ] { } ( )).
// Each does nothing below level 90 and ends with a pause.
#pragma once

#include <string>

#include "door/code_list.h"

// The heading, the list file as it is, and an end line.
void view_code_list(const code_list& list);

// Reads a code of seven characters and, under the list's lock, makes it the
// first line of the list; the list as it was stays behind as the backup.
// A code shorter than seven characters (after trimming) is refused without
// a word. The code is read before the lock is taken: the lock is never held
// while the door waits for the sysop's keys.
void add_code(const code_list& list);

// The same change without a word to the caller: puts a code that was taken
// out for a sale that never happened back at the head of its list. Returns
// an empty text on success, else what went wrong (for the sysop's log).
std::string put_code_back(const code_list& list, const char* code);

// Counts the list's lines (blank and short lines included; a missing list
// has none) and shows the count running up in place: "None!" for none.
void count_codes(const code_list& list);
