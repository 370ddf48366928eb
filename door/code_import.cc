#include "door/code_import.h"

#include <cctype>
#include <string>
#include <string_view>

#include "runtime/error_log.h"
#include "runtime/keys.h"
#include "runtime/line_editor.h"
#include "runtime/output.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

code_import_state code_import;

namespace {

struct import_texts {
  const char* prompt;  // written with out_text
  int error_number;    // of the "FATAL ERROR" line when the ID file cannot be opened
  const char* finished;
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

const import_texts& texts_of(const code_list& list) {
  return list.redeem_state == code_list_25.redeem_state ? texts_25 : texts_10;
}

enum import_result {
  IMPORTED,         // every code is at the end of the list
  LIST_BUSY,        // the list's lock was not had (held too long, or no lock file): nothing written
  LIST_NOT_OPENED,  // the list could not be opened for appending: nothing written
  LIST_ENDS_WITH_MARK,  // the list holds a Ctrl-Z: nothing written
  LIST_NOT_WRITTEN,     // a write to the list failed: part of the codes may be in it
};

std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// The door's own list files are never taken for an ID file: importing a
// list into itself and then deleting it would lose the whole list.
bool is_code_list_file(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const code_list* list : {&code_list_10, &code_list_25})
    for (const char* file : {list->list_file, list->temp_file, list->backup_file, list->lock_file})
      if (same_name(name, file)) return true;
  return false;
}

// The ID file's text as a text stream reads it: CRs dropped, up to a Ctrl-Z.
// False when it is missing or cannot be read.
bool read_id_file(const char* path, std::string& text) {
  std::string bytes;
  if (read_code_list(path, bytes) != CODE_LIST_READ) return false;
  code_line_scanner scanner;
  scanner.data = bytes;
  code_piece piece;
  text.clear();
  while (next_code_piece(scanner, piece)) {
    text += piece.text;
    if (piece.line_end) text += '\n';
  }
  return true;
}

// How the list ends, which decides what an append must do first.
enum list_end {
  LIST_ENDS_CLEAN,      // missing, empty, or its last byte is a LF
  LIST_ENDS_MID_LINE,   // text appended now would continue its last code
  LIST_HOLDS_CTRL_Z,    // an editor's end mark anywhere: readers would stop before anything appended
};

list_end end_of_list(const char* list_file) {
  std::string bytes;
  if (read_code_list(list_file, bytes) != CODE_LIST_READ || bytes.empty()) return LIST_ENDS_CLEAN;
  if (bytes.find('\x1a') != std::string::npos) return LIST_HOLDS_CTRL_Z;
  return bytes.back() == '\n' ? LIST_ENDS_CLEAN : LIST_ENDS_MID_LINE;
}

import_result append_to_list(const code_list& list, std::string_view text) {
  code_list_lock lock;
  if (!lock_code_list(lock, list)) return LIST_BUSY;
  list_end end = text.empty() ? LIST_ENDS_CLEAN : end_of_list(list.list_file);
  if (end == LIST_HOLDS_CTRL_Z) return LIST_ENDS_WITH_MARK;
  text_writer writer;
  if (!text_open_append(writer, list.list_file)) return LIST_NOT_OPENED;
  if (end == LIST_ENDS_MID_LINE) text_write(writer, "\n");
  text_write(writer, text);
  return text_finish(writer, true) ? IMPORTED : LIST_NOT_WRITTEN;
}

void report_failure(const code_list& list, import_result result, const char* id_path) {
  std::string list_name = upper(list.list_file);
  const char* reason = plat_failure_reason();
  switch (result) {
    case LIST_BUSY:
      out_printf(
          "\r\n\1h\1rThe %s code list could not be locked. Nothing was imported; %s is kept.\r\n",
          list.name, id_path);
      log_error("Import of %s refused: the code list %s cannot be locked: %s", id_path,
                list.list_file, reason);
      break;
    case LIST_NOT_OPENED:
      out_printf("\r\n\1h\1rCan Not Open %s for appending. Nothing was imported; %s is kept.\r\n",
                 list_name.c_str(), id_path);
      log_error("Import of %s refused: the code list %s cannot be opened for appending: %s",
                id_path, list.list_file, reason);
      break;
    case LIST_ENDS_WITH_MARK:
      out_printf("\r\n\1h\1r%s holds a Ctrl-Z. Remove it, then import again; %s is kept.\r\n",
                 list_name.c_str(), id_path);
      log_error("Import of %s refused: the code list %s holds a Ctrl-Z", id_path, list.list_file);
      break;
    default:
      out_printf("\r\n\1h\1rError writing %s. The import may be incomplete; %s is kept.\r\n",
                 list_name.c_str(), id_path);
      log_error("Import of %s failed: error writing the code list %s: %s", id_path,
                list.list_file, reason);
      break;
  }
}

}  // namespace

void code_import_reset() { code_import = code_import_state{}; }

void import_code_set(const code_list& list) {
  if (session.security_level < 90) return;
  const import_texts& texts = texts_of(list);
  char* path = code_import.id_file_path;
  out_text(texts.prompt);
  get_line(path, sizeof code_import.id_file_path - 1, IN_FIELD | IN_EDIT);
  trim_line(path);
  std::string text;
  if (is_code_list_file(path) || !read_id_file(path, text)) {
    if (is_code_list_file(path))
      log_error("Import of %s refused: it is a code list itself", path);
    else
      log_error("Import of %s refused: it cannot be read: %s", path, plat_failure_reason());
    out_printf("\r\n\1h\1rFATAL ERROR #%03d - Can Not Open %s\r\n", texts.error_number, path);
    out_printf("\r\nTo Fix This: Make sure you specified the correct path and that");
    out_printf("\r\n             new tab's number file is really there\r\n");
    pause_prompt();
    return;
  }
  import_result result = append_to_list(list, text);
  if (result != IMPORTED) {
    report_failure(list, result, path);
  } else {
    out_printf("%s", texts.finished);
    if (plat_unlink(path) != PLAT_OK) {
      log_error("Imported %s not deleted: %s; delete it before the next import", path,
                plat_failure_reason());
      out_printf("\r\n\1h\1rCan Not Delete %s - delete it before the next import.\r\n", path);
    }
  }
  pause_prompt();
}
