// The sysop's three small commands on a code list: show it, put one new
// code at its head by hand, and count the codes left (menu keys [ ] { } ( )).
// Each does nothing below level 90 and ends with a pause.
#pragma once

#include <string>
#include <string_view>

#include "door/code_list.h"

// ---- The cores, without screen output (the sysop's command-line tool uses
// them too) ------------------------------------------------------------------

enum add_result {
  ADD_DONE,              // the list now starts with the code
  ADD_ALREADY_LISTED,    // (unless_listed) a line of the list holds the code: nothing changed
  ADD_LIST_BUSY,         // the lock was not had
  ADD_LIST_UNREADABLE,   // the list exists but could not be read
  ADD_LIST_NOT_WRITTEN,  // the new list could not be written or put in place
};

// Under the list's lock: the new list is `code` on a line of its own, then
// the old list's lines as a text stream reads them, in their old order; the
// old list stays behind as the backup. Whatever fails, the list is as it
// was. The caller has checked the code. The lock is waited for
// `patience_ms` at most; with `unless_listed` a list that holds the code
// already (letter case aside) is left as it is.
add_result add_code_to_list(const code_list& list, std::string_view code,
                            uint32_t patience_ms = CODE_LIST_LOCK_PATIENCE_MS,
                            bool unless_listed = false);

enum count_result {
  COUNT_DONE,             // `count` holds the number of lines
  COUNT_LIST_BUSY,        // the lock was not had
  COUNT_LIST_UNREADABLE,  // the list exists but could not be read
};

// Counts the list's lines under its lock (blank and short lines included; a
// missing list has none), so that no change of another node is half seen.
count_result count_code_list(const code_list& list, long& count);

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
// back once), waiting for the lock `patience_ms` at most. Returns an empty
// text on success, else what went wrong (for the sysop's log).
std::string put_code_back(const code_list& list, std::string_view code,
                          uint32_t patience_ms = CODE_LIST_LOCK_PATIENCE_MS);

// Counts the list's lines (blank and short lines included; a missing list
// has none) and shows the count running up in place: "None!" for none.
void count_codes(const code_list& list);
