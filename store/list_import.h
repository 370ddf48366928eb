// Code-set import: appends a subscription ID file from the ZUZI service
// ("SID#####.TAB", one code per line) to the $10 or the $25 code list, then
// deletes the ID file. It neither writes to the screen nor reads keys, so
// that the door's keys and the sysop's command-line tool run the very same
// import.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/visit_runtime.h"
#include "store/code_list.h"
#include "store/pending_record.h"

enum import_outcome : int {
  IMPORT_DONE = 0,              // every code is in the list and the ID file is deleted
  IMPORT_DONE_ID_FILE_KEPT,     // every code is in the list, but the ID file could not be
                                // deleted: it must go before the next import doubles its codes
  IMPORT_REFUSED_OWN_FILE,      // the path names one of the door's own list files: nothing done
  IMPORT_ID_FILE_UNREADABLE,    // the ID file is missing or cannot be read: nothing done
  IMPORT_ID_FILE_HOLDS_CTRL_Z,  // text follows a Ctrl-Z in the ID file, which a text stream
                                // would not read: nothing done, the ID file kept
  IMPORT_LIST_HOLDS_CTRL_Z,     // readers stop at the list's Ctrl-Z: nothing done
  IMPORT_LIST_FAILED,           // the list could not be changed (the error says why): one of
                                // lock_code_list's failures or PLAT_UNREADABLE (nothing done),
                                // or PLAT_NOT_WRITTEN (the new list, or the import's record,
                                // could not be written or put in place)
};

struct import_result {
  import_outcome outcome = IMPORT_DONE;
  long codes = 0;           // lines holding a code that are now in the list
  std::string id_file;      // the ID file's path as given
  plat_error error;         // the failure; PLAT_OK when the system had none
  const char* reason = "";  // why nothing was imported (or the ID file kept); "" when done,
                            // or, with an error, what failed after the codes went in
};

// The system's words for the import's failure (lock_failure_text for a
// lock not had); empty when there was none.
std::string import_system_words(const code_list& list, const import_result& result);

struct import_options {
  uint32_t lock_patience_ms = CODE_LIST_LOCK_PATIENCE_MS;
  // Show the "One moment, the list is in use" line while waiting for the
  // lock (the door's screen); off, nothing at all is written.
  bool show_wait = false;
};

// Imports the ID file at `id_path` into `list` under the list's lock: the
// list's bytes, a line end when the list stops inside a line, and the ID
// file's lines (as a text stream reads them, each ending CR LF) become the
// new list, which replaces the old one the way a redemption's does; only
// then is the ID file deleted. Whenever anything goes wrong before the new
// list is in place, the list and the ID file are left as they were. An ID
// file is deleted only when every byte of it went in: one with anything
// but more Ctrl-Z bytes after a Ctrl-Z (the end mark of a text stream) is
// refused and kept, as its codes past the mark would be lost.
// A record in the door's directory (see pending_record.h) announces the
// import from before the new list is put in place until the ID file is
// gone, so that an import cut off anywhere is finished by the next program.
import_result import_id_file(visit_runtime& rt, const code_list& list, std::string_view id_path,
                             const import_options& options = {});

// Finishes an import cut off half way, under the list's lock (waited for
// `patience_ms` at most): an ID file whose every code is in the list is
// deleted; one whose codes are not stays to be imported. True when that is
// settled (a missing ID file: nothing to do), false when it could not be
// looked at now.
bool finish_interrupted_import(visit_runtime& rt, const code_list& list, std::string_view id_path,
                               uint32_t patience_ms);

// The recovery of an import's record (kind "import") for
// finish_left_records: the import finished as finish_interrupted_import
// does, and told in the error log.
bool recover_import_record(visit_runtime& rt, std::string_view lines, const std::string& path,
                           uint32_t patience_ms);
constexpr record_recovery IMPORT_RECOVERY = {"import", recover_import_record};
