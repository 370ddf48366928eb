// What one visit works on, in one place: door_start builds it and hands it
// down by reference to whatever needs it, and a test builds its own, so
// nothing of a visit outlives it or leaks from one test into the next.
// The runtime's own state (the session, output, keys, the error log) is its
// base: a door function that has the context hands it straight to what
// prints, reads keys or logs, and a function that needs only the runtime's
// part takes a visit_runtime.
#pragma once

#include "door/code_import.h"
#include "door/settings.h"
#include "door/visit.h"
#include "runtime/platform.h"
#include "runtime/visit_runtime.h"

struct visit_context : visit_runtime {
  door_settings settings{};    // TOLLDOOR.CFG as loaded at start-up (and as the editor left it)
  screen_texts texts{};        // TABSTEXT.DAT as loaded at start-up
  visit_state sale;            // what the caller has bought in this visit
  code_import_state import{};  // what the next import offers
  // What the file functions remember of the file system during the visit
  // (directory names and spellings, owners, the volume's caching, open
  // files); handed to the platform for as long as the visit runs.
  plat_memory files;
};
