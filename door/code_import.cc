/*
 * Leads the sysop through one import: it asks for the ID file's path, has import_id_file do the
 * work, and tells the outcome twice, in the error log when something went wrong and on the screen
 * in every case. The code list passed in selects the wording, and the path is edited in place in
 * the shared state, so it is still there for the next import.
 */
#include "door/code_import.h"

#include <string>

#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/text_file.h"


namespace {

// Held in the description itself, not pointed to, so that the two are
// read-only data of the program.
struct import_texts {
  char prompt[96];   // written with out_text
  // Printed with three digits, so 6 shows as #006.
  int error_number;  // of the "FATAL ERROR" line when the ID file cannot be opened
  char finished[48];
};

const import_texts texts_10 = {
    "Enter complete path and name of the $10 subscription ID file (SID#####.TAB).\r\n",
    6,
    "\r\n\1h\1yFinished Importing New $10 IDs\r\n",
};
const import_texts texts_25 = {
    "Enter complete path and name of the $25 subscription ID file (SID#####.TAB).\r\n",
    7,
    "\r\n\1h\1yFinished Importing New $25 IDs\r\n",
};

// Goes by the redeem state, not the address, so a copy of a list finds its texts too; a state
// other than the $25 one gets the $10 texts.
const import_texts& texts_of(const code_list& list) {
  return list.redeem_state == code_list_25.redeem_state ? texts_25 : texts_10;
}


// One line in the sysop's error log for every import that did not go
// through whole; the system's words are those of the failure itself.
void log_import(visit_runtime& rt, const code_list& list, const import_result& result) {
  const char* path = result.id_file.c_str();
  const std::string system_words = import_system_words(list, result);
  // The separator goes in only when system words follow, so that a log line never ends in a bare
  // colon.
  const char* words = system_words.empty() ? "" : ": ";
  // A finished import is logged only if the system still had something to say about it.
  if (result.outcome == IMPORT_DONE) {
    if (!system_words.empty())
      log_error(rt, "Imported %s, but %s: %s", path, result.reason, system_words.c_str());
    return;
  }
  if (result.outcome == IMPORT_DONE_ID_FILE_KEPT) {
    log_error(rt, "Imported %s not deleted%s%s; delete it before the next import", path, words,
              system_words.c_str());
    return;
  }
  log_error(rt, "Import of %s refused: %s%s%s", path, result.reason, words, system_words.c_str());
}

// Logs first, then shows the outcome. `path` points into `result`, which must outlive the call.
void report(visit_runtime& rt, const code_list& list, const import_texts& texts,
            const import_result& result) {
  std::string list_name = upper_case(list.list_file);
  const char* path = result.id_file.c_str();
  log_import(rt, list, result);
  switch (result.outcome) {
    case IMPORT_DONE: out_printf(rt, "%s", texts.finished); break;
    case IMPORT_DONE_ID_FILE_KEPT:
      out_printf(rt, "%s", texts.finished);
      out_printf_wrapped(rt, "\r\n\1h\1rCan Not Delete %s - delete it before the next import.\r\n",
                         path);
      break;
    // Both outcomes look the same on the screen; the log line adds result.reason.
    case IMPORT_REFUSED_OWN_FILE:
    case IMPORT_ID_FILE_UNREADABLE:
      out_printf(rt, "\r\n\1h\1rFATAL ERROR #%03d - Can Not Open %s\r\n", texts.error_number, path);
      out_printf(rt, "\r\nTo Fix This: Make sure you specified the correct path and that");
      out_printf(rt, "\r\n             new tab's number file is really there\r\n");
      break;
    case IMPORT_ID_FILE_HOLDS_CTRL_Z:
      out_printf_wrapped(rt,
                         "\r\n\1h\1r%s holds text after a Ctrl-Z. Remove the Ctrl-Z, then import "
                         "again; "
                         "nothing was imported and %s is kept.\r\n",
                         path, path);
      break;
    case IMPORT_LIST_HOLDS_CTRL_Z:
      out_printf_wrapped(rt,
                         "\r\n\1h\1r%s holds a Ctrl-Z. Remove it, then import again; %s is "
                         "kept.\r\n",
                         list_name.c_str(), path);
      break;
    case IMPORT_LIST_FAILED:
      // Lock failures (busy, unlockable or stale caches) are sorted out first, then an unreadable
      // list; whatever is left is told as a write error.
      if (is_lock_failure(result.error))
        out_printf(rt,
                   "\r\n\1h\1rThe %s code list could not be locked. Nothing was imported; %s is "
                   "kept.\r\n",
                   list.name, path);
      else if (result.error == PLAT_UNREADABLE)
        out_printf_wrapped(rt, "\r\n\1h\1rCan Not Read %s. Nothing was imported; %s is kept.\r\n",
                           list_name.c_str(), path);
      else
        out_printf_wrapped(rt, "\r\n\1h\1rError writing %s. Nothing was imported; %s is kept.\r\n",
                           list_name.c_str(), path);
      break;
  }
}

}  // namespace

void import_code_set(visit_runtime& rt, code_import_state& import, const code_list& list) {
  // Leaves before the prompt and the pause, with the stored path untouched.
  if (!is_sysop(rt.session)) return;
  const import_texts& texts = texts_of(list);
  char* path = import.id_file_path;
  out_text(rt, texts.prompt);
  // The size is taken from the array member, since sizeof `path` would be that of a pointer; one
  // less than 80 leaves room for the terminator.
  get_line(rt, path, sizeof import.id_file_path - 1, IN_FIELD | IN_EDIT);
  // Trimmed in the state itself, so the next import offers the trimmed path.
  trim_line(path);
  import_options options;
  options.show_wait = true;
  // The result is a temporary that lasts until report returns, which keeps the path pointers taken
  // from it valid.
  report(rt, list, texts, import_id_file(rt, list, path, options));
  pause_prompt(rt);
}
