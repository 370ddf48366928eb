// Code-set import (sysop menu keys @ and #): the door's dialogue around
// import_id_file (store/list_import.h), which the sysop's command-line tool
// runs too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/visit_runtime.h"
#include "store/list_import.h"

// The ID file's path, kept for the whole run and shared by both imports:
// each import offers the path typed last, so the second import of a visit
// starts from the first one's path.
struct code_import_state {
  char id_file_path[80];  // 79 characters and the terminator; starts empty
};

// Asks for the ID file's path, runs import_id_file and tells the sysop how
// it went. Ends with a pause; below level 90 it does nothing.
void import_code_set(visit_runtime& rt, code_import_state& import, const code_list& list);
