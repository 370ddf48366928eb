#include "store/list_import.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/error_log.h"
#include "runtime/open_file.h"
#include "runtime/platform.h"
#include "runtime/text_file.h"
#include "store/pending_record.h"

namespace {

bool same_name(std::string_view a, std::string_view b) { return upper_case(a) == upper_case(b); }

// The door's own list files are never taken for an ID file: importing a
// list into itself and then deleting it would lose the whole list, one
// list into the other would sell its codes at both prices, and the backup
// would bring back codes already sold. They are known by their names, and
// a list or its backup under any other name (a link) by being the same file
// (is_code_list_file).
bool is_code_list_name(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const code_list* list : {&code_list_10, &code_list_25}) {
    for (const char* file : {list->list_file, list->temp_file, list->backup_file, list->lock_file})
      if (same_name(name, file)) return true;
    // A node's temporary copy of a list ("1000zuzi.tmp.<process>-<n>").
    std::string temp = std::string(list->temp_file) + ".";
    if (name.size() > temp.size() && same_name(name.substr(0, temp.size()), temp)) return true;
  }
  return false;
}

bool is_code_list_file(int fd) {
  for (const code_list* list : {&code_list_10, &code_list_25})
    for (const char* file : {list->list_file, list->backup_file})
      if (plat_same_file(fd, file)) return true;
  return false;
}

// The open ID file's text as a text stream reads it (CRs dropped, up to a
// Ctrl-Z), the number of its lines that hold a code, and whether anything
// but more Ctrl-Z bytes follows a Ctrl-Z (text the stream leaves unread).
// False when it cannot be read, *error (may be null) saying why.
bool read_id_file(int fd, std::string& text, long& codes, bool& text_after_end, plat_error* error) {
  std::string bytes;
  if (!read_all(fd, bytes, error)) return false;
  size_t end = bytes.find(TEXT_END);
  text_after_end = end != std::string::npos &&
                   bytes.find_first_not_of(TEXT_END, end) != std::string::npos;
  text.clear();
  codes = 0;
  bool line_started = false;  // a piece of the current line held a code character
  each_list_piece(bytes, [&](const text_piece& piece) {
    text += piece.text;
    if (!code_of_piece(piece.text).empty()) line_started = true;
    if (piece.line_end) {
      text += '\n';
      codes += line_started;
      line_started = false;
    }
  });
  codes += line_started;
  return true;
}

// An import that did nothing: `outcome` and why, with the system's words
// for `error` when it is a failure of the system's.
import_result failed(import_result result, import_outcome outcome, const char* reason,
                     const plat_error& error = PLAT_OK) {
  result.outcome = outcome;
  result.codes = 0;
  result.reason = reason;
  result.error = error;
  return result;
}

// The codes of list bytes, upper-cased.
std::unordered_set<std::string> codes_of(std::string_view bytes) {
  std::unordered_set<std::string> codes;
  each_list_piece(bytes, [&](const text_piece& piece) {
    codes.insert(upper_case(code_of_piece(piece.text)));
  });
  return codes;
}

// Whether every code of an ID file's text is in the list's bytes.
bool all_listed(std::string_view id_text, std::string_view list_bytes) {
  std::unordered_set<std::string> listed = codes_of(list_bytes);
  for (const std::string& code : codes_of(id_text))
    if (!code.empty() && !listed.count(code)) return false;
  return true;
}

// The ID file's text added to the end of the list, under the list's lock.
import_result add_to_list(visit_runtime& rt, const code_list& list, const std::string& text,
                          const import_options& options, import_result result) {
  file_descriptor old_backup;  // dropped after the lock: its space is freed outside it
  code_list_lock lock;
  plat_error error;
  if (!lock_code_list(rt, lock, list, options.lock_patience_ms, options.show_wait, &error)) {
    return failed(result, IMPORT_LIST_FAILED, "the code list could not be locked", error);
  }
  std::string bytes;
  error = read_locked_list(lock, list, bytes);
  if (error == PLAT_UNREADABLE)
    return failed(result, IMPORT_LIST_FAILED, "the code list cannot be read", error);
  // Readers stop at an editor's end mark, wherever it stands: codes put
  // after it would be out of their sight.
  if (bytes.find(TEXT_END) != std::string::npos)
    return failed(result, IMPORT_LIST_HOLDS_CTRL_Z, "the code list holds a Ctrl-Z");
  // The list's own bytes stay as they are; the first imported code must
  // not continue its last line.
  if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
  bytes += text_to_disk(text);
  plat_error installed = replace_code_list(list, bytes, old_backup);
  if (installed == PLAT_NOT_WRITTEN)
    return failed(result, IMPORT_LIST_FAILED, "the new code list could not be written", installed);
  // In place but perhaps not for good: the codes are in the list now, so
  // the ID file goes all the same, and the sysop is told.
  if (installed == PLAT_NOT_DURABLE) {
    result.reason = "the directory of the new code list could not be flushed to disk";
    result.error = installed;
  }
  return result;
}

// Deletes the ID file for good: its directory flushed, so that a power cut
// cannot bring back an ID file whose codes are in the list and whose record
// is gone. PLAT_NOT_DURABLE when it is deleted but the flush failed.
plat_error remove_id_file(std::string_view path) {
  plat_error removed = plat_unlink(path);
  if (removed != PLAT_OK) return removed;
  plat_error error;
  return plat_fsync_directory_of(path, &error) ? PLAT_OK : plat_error_as(PLAT_NOT_DURABLE, error);
}

import_result delete_id_file(import_result result) {
  plat_error removed = remove_id_file(result.id_file);
  if (removed == PLAT_NOT_DURABLE) {
    result.reason = "the ID file's deletion could not be flushed to disk";
    result.error = removed;
  } else if (removed != PLAT_OK) {
    result.outcome = IMPORT_DONE_ID_FILE_KEPT;
    result.reason = "the ID file could not be deleted";
    result.error = removed;
  }
  return result;
}

}  // namespace

import_result import_id_file(visit_runtime& rt, const code_list& list, std::string_view id_path,
                             const import_options& options) {
  import_result result;
  result.id_file = id_path;
  auto own_file = [&] {
    return failed(result, IMPORT_REFUSED_OWN_FILE, "it is one of the door's own list files");
  };
  if (is_code_list_name(id_path)) return own_file();
  // One open of the ID file serves the check that it is no list and the
  // read, so both see the same file.
  plat_error error;
  file_descriptor id_file = open_for_reading(id_path, &error);
  if (id_file.is_open() && is_code_list_file(id_file.fd)) return own_file();
  std::string text;
  bool text_after_end = false;
  if (!id_file.is_open() || !read_id_file(id_file.fd, text, result.codes, text_after_end, &error))
    return failed(result, IMPORT_ID_FILE_UNREADABLE, "the ID file cannot be opened", error);
  id_file.reset();
  if (text_after_end)
    return failed(result, IMPORT_ID_FILE_HOLDS_CTRL_Z, "the ID file holds text after a Ctrl-Z");

  if (text.empty()) return delete_id_file(result);  // adds nothing: the list is not touched
  // The record that lets the next program finish an import cut off after
  // the new list is in place, before the ID file is gone.
  pending_record record;
  std::string first = "import " + std::to_string(platform.wall_seconds()) + " " +
                      std::to_string(int(list.price)) + " " + to_hex(id_path);
  if (!pending_begin(record, first, &error))
    return failed(result, IMPORT_LIST_FAILED, "the import's record could not be written",
                  plat_error_as(PLAT_NOT_WRITTEN, error));
  result = add_to_list(rt, list, text, options, result);
  if (result.outcome != IMPORT_DONE) {
    pending_end(record);
    return result;
  }
  result = delete_id_file(result);
  // An ID file that could not be deleted, or whose new list or deletion
  // might not outlast a power cut, is left to the next program with the
  // record, which deletes it once its codes are seen in the list.
  if (result.outcome == IMPORT_DONE && result.error != PLAT_NOT_DURABLE) pending_end(record);
  return result;
}

bool finish_interrupted_import(visit_runtime& rt, const code_list& list, std::string_view id_path,
                               uint32_t patience_ms) {
  plat_error error = PLAT_OK;
  file_descriptor id_file = open_for_reading(id_path, &error);
  if (!id_file.is_open()) return error == PLAT_NOT_FOUND;  // deleted: the import was done
  std::string text;
  long codes = 0;
  bool text_after_end = false;  // such a file was never imported
  if (!read_id_file(id_file.fd, text, codes, text_after_end, DISCARD_ERROR)) return false;
  id_file.reset();
  code_list_lock lock;
  std::string bytes;
  if (!lock_code_list(rt, lock, list, patience_ms, false, DISCARD_ERROR) ||
      read_locked_list(lock, list, bytes) == PLAT_UNREADABLE)
    return false;
  // The new list went in whole or not at all: its codes all there, or the
  // ID file is still to be imported.
  if (!all_listed(text, bytes)) return true;
  plat_error removed = remove_id_file(id_path);
  return removed == PLAT_OK || removed == PLAT_NOT_FOUND;
}

std::string import_system_words(const code_list& list, const import_result& result) {
  if (result.error == PLAT_OK) return "";
  if (is_lock_failure(result.error)) return lock_failure_text(list, result.error);
  return plat_error_reason(result.error);
}

bool recover_import_record(visit_runtime& rt, std::string_view lines, const std::string& path,
                           uint32_t patience_ms) {
  // One line: import <started> <price> <id-file>.
  std::vector<std::string_view> f = record_fields(lines.substr(0, lines.find('\n')));
  int64_t started = 0;
  const code_list* list = nullptr;
  std::string id_file;
  if (f.size() != 4 || f[0] != "import" || !record_number(f[1], started) ||
      !(list = code_list_of_price(f[2])) || !from_hex(f[3], id_file) ||
      lines.find('\n') + 1 != lines.size())
    return false;
  if (!finish_interrupted_import(rt, *list, id_file, patience_ms)) return false;
  log_error(rt, "Import of %s into %s, cut off half way, completed from the record %s",
            id_file.c_str(), list->list_file, path.c_str());
  return true;
}
