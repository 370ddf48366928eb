// Code-set import (sysop menu keys @ and #): appends a subscription ID file
// from the ZUZI service ("SID#####.TAB", one code per line) to the $10 or
// the $25 code list, then deletes the ID file.
#pragma once

#include "door/code_list.h"

// The ID file's path, kept for the whole run and shared by both imports:
// each import offers the path typed last, so the second import of a visit
// starts from the first one's path.
struct code_import_state {
  char id_file_path[80];  // 79 characters and the terminator; starts empty
};
extern code_import_state code_import;

void code_import_reset();

// Asks for the ID file's path and appends the file to the list, under the
// list's lock. Every imported code lands on a line of its own, also when
// the list did not end in a line end. The ID file is deleted only once the
// copy is complete and both files are closed; whenever anything goes wrong
// the sysop is told and the ID file stays where it is. Ends with a pause;
// below level 90 it does nothing.
void import_code_set(const code_list& list);
