// The sysop's three small commands on a code list: show it, put one new
// code at its head by hand, and count the codes left (menu keys [ ] { } ( )).
// Each does nothing below level 90 and ends with a pause.
#pragma once

#include <string>
#include <string_view>

#include "store/code_list.h"
#include "runtime/platform.h"

// ---- The cores, without screen output (the sysop's command-line tool uses
// them too) ------------------------------------------------------------------

enum add_result {
  ADD_DONE,            // the list now starts with the code
  ADD_ALREADY_LISTED,  // refused: a line of the list holds the code already
  ADD_FAILED,          // nothing changed; the error says why
};

// Under the list's lock: the new list is `code` on a line of its own, then
// the old list's lines as a text stream reads them, in their old order; the
// old list stays behind as the backup. Whatever fails, the list is as it
// was. The caller has checked the code. With `refuse_listed` a code that a
// line of the list holds already (letter case ignored, as a caller's code
// is matched) is not added again (the sysop's tool); keys { and } add it
// all the same. The lock is waited for `patience_ms` at most, told on the
// screen only with `show_wait` (lock_code_list). With ADD_FAILED, *error
// (may be null) holds one of lock_code_list's failures (the lock was not
// had), PLAT_UNREADABLE (the list exists but could not be read), or
// PLAT_NOT_WRITTEN or PLAT_NOT_DURABLE (the new list could not be written
// or put in place).
add_result add_code_to_list(const code_list& list, std::string_view code, bool refuse_listed,
                            uint32_t patience_ms, bool show_wait, plat_error* error);

// Counts the list's lines under its lock (blank and short lines included; a
// missing list has none), so that no change of another node is half seen.
// A wait for the lock is told on the screen only with `show_wait`. False,
// with *error (may be null) holding one of lock_code_list's failures or
// PLAT_UNREADABLE, when they could not be counted.
bool count_code_list(const code_list& list, long& count, bool show_wait, plat_error* error);

// ---- The sysop menu's commands ----------------------------------------------

// The heading, the list file as it is, and an end line.
void view_code_list(const code_list& list);

// Reads a code of seven characters and, under the list's lock, makes it the
// first line of the list; the list as it was stays behind as the backup.
// A code shorter than seven characters (after trimming) is refused without
// a word. The code is read before the lock is taken: the lock is never held
// while the door waits for the sysop's keys.
void add_code(const code_list& list);

// The same change as the add, without a word to the caller: puts a code
// that was taken out for a sale that never happened back at the head of its
// list, unless the list holds it already (so that doing it twice puts it
// back once), waiting for the lock `patience_ms` at most (told on the
// screen only with `show_wait`). Returns an empty text on success, else
// what went wrong (for the sysop's log).
std::string put_code_back(const code_list& list, std::string_view code,
                          uint32_t patience_ms = CODE_LIST_LOCK_PATIENCE_MS,
                          bool show_wait = false);

// Counts the list's lines (blank and short lines included; a missing list
// has none) and shows the count running up in place: "None!" for none.
void count_codes(const code_list& list);
