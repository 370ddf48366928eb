#include "codes/commands.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "door/code_import.h"
#include "door/code_maintenance.h"
#include "store/revenue_log.h"
#include "door/settings.h"
#include "runtime/open_file.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/text_file.h"

namespace {

void print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// "name: reason" with the system's words for the failure.
std::string with_reason(std::string_view name, const plat_error& error) {
  return std::string(name) + ": " + plat_error_reason(error);
}

// What a code list accepts by hand: seven characters, none of them a
// blank, a control byte or a byte of 80h and above (the reader of the
// list would trim them off or never match them).
bool is_valid_code(std::string_view code) {
  if (code.size() != CODE_LENGTH) return false;
  for (uint8_t c : code)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

// Why an ID file was not imported (or, imported, was kept), with the file
// at fault and the system's words where there are any.
std::string import_failure(const code_list& list, const import_result& result) {
  const std::string id = result.id_file;
  const std::string list_file = list.list_file;
  const std::string words = import_system_words(list, result);
  switch (result.outcome) {
    case IMPORT_REFUSED_OWN_FILE:
      return id + ": one of the door's own list files, never an ID file; not imported";
    case IMPORT_ID_FILE_UNREADABLE: return id + ": " + words + "; not imported";
    case IMPORT_ID_FILE_HOLDS_CTRL_Z:
      return id +
             ": not imported, kept: it holds text after a Ctrl-Z (an end mark, after which no "
             "reader looks); remove the Ctrl-Z first";
    case IMPORT_LIST_HOLDS_CTRL_Z:
      return id + ": not imported: " + list_file +
             " holds a Ctrl-Z (an end mark, after which no reader looks); remove it first";
    case IMPORT_LIST_FAILED:
      if (is_lock_failure(result.error)) return id + ": not imported: " + words;
      if (result.error == PLAT_UNREADABLE)
        return id + ": not imported: " + list_file + ": " + words;
      return id + ": not imported: " + list_file + " could not be rewritten: " + words;
    case IMPORT_DONE_ID_FILE_KEPT:
      return id + ": imported, but it could not be deleted: " + words +
             "; delete it before the next import, or its codes go in twice";
    case IMPORT_DONE:
      // The codes are in, but the list's new name may not survive a power cut.
      if (!words.empty()) return id + ": imported, but " + result.reason + ": " + words;
      break;
  }
  return id + ": " + result.reason;
}

// What an ID file holds, read as the door reads a list: the lines that are
// codes of seven characters, the other lines, and how many of its codes a
// list holds already (a code imported twice is sold once and then stays
// listed as a code nobody paid for).
struct id_file_facts {
  long codes = 0;
  long others = 0;
  long listed = 0;
};

// The list lines' codes of seven characters, upper-cased, as a caller's
// code is matched.
std::vector<std::string> codes_of(std::string_view bytes, long* others) {
  std::vector<std::string> codes;
  each_list_piece(bytes, [&](const text_piece& piece) {
    std::string_view code = code_of_piece(piece.text);
    if (code.size() == CODE_LENGTH)
      codes.push_back(upper_case(code));
    else if (others)
      ++*others;
  });
  return codes;
}

// Looked at before the import, which deletes the file; the lists are read
// without their locks, as any reader of a list may.
id_file_facts look_at_id_file(const std::string& path) {
  id_file_facts facts;
  std::string bytes;
  if (read_whole_file(path, bytes) != PLAT_OK) return facts;  // the import says why
  std::vector<std::string> codes = codes_of(bytes, &facts.others);
  facts.codes = long(codes.size());
  std::unordered_set<std::string> wanted(codes.begin(), codes.end()), found;
  for (const code_list* list : {&code_list_10, &code_list_25}) {
    std::string list_bytes;
    if (read_code_list(list->list_file, list_bytes) != PLAT_OK) continue;
    for (std::string& code : codes_of(list_bytes, nullptr))
      if (wanted.count(code)) found.insert(std::move(code));
  }
  for (const std::string& code : codes) facts.listed += long(found.count(code));
  return facts;
}

// "1 code", "2 codes".
std::string counted(long n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

std::string imported_line(const std::string& file, const id_file_facts& facts) {
  return "imported " + file + ": " + counted(facts.codes, "code", "codes") + ", " +
         counted(facts.others, "line not a 7-character code", "lines not 7-character codes") +
         ", " + counted(facts.listed, "code already in a list", "codes already in a list");
}

}  // namespace

int tool_import(visit_runtime& rt, const code_list& list, const std::vector<std::string>& files) {
  int exit_code = TOOL_DONE;
  import_options options;
  options.show_wait = true;  // a wait for the lock is told on standard error
  for (const std::string& file : files) {
    id_file_facts facts = look_at_id_file(file);
    import_result result = import_id_file(rt, list, file, options);
    if (result.outcome == IMPORT_DONE || result.outcome == IMPORT_DONE_ID_FILE_KEPT)
      print_line(imported_line(file, facts));
    if (result.outcome != IMPORT_DONE || result.error != PLAT_OK) {
      tool_error(rt, import_failure(list, result));
      exit_code = TOOL_FAILED;
    }
  }
  return exit_code;
}

void tool_error(visit_runtime& rt, const std::string& text) {
  out_flush(rt);  // a notice still buffered (the lock wait's line end) goes first
  std::fflush(stdout);
  std::fprintf(stderr, "tolldoor-codes: %s\n", text.c_str());
}

int tool_add(visit_runtime& rt, const code_list& list, const std::string& code) {
  if (!is_valid_code(code)) {
    tool_error(rt,
               "\"" + code +
                   "\" is no code: a code is seven characters without blanks; nothing was added");
    return TOOL_FAILED;
  }
  // A wait for the lock is told on standard error, as the import's is.
  plat_error error;
  switch (
      add_code_to_list(rt, list, code, true, CODE_LIST_LOCK_PATIENCE_MS, SHOW_LOCK_WAIT, &error)) {
    case ADD_DONE: print_line("added " + code); return TOOL_DONE;
    case ADD_ALREADY_LISTED:
      tool_error(rt, code + ": in " + list.list_file + " already; nothing was added");
      break;
    case ADD_FAILED:
      if (is_lock_failure(error))
        tool_error(rt, lock_failure_text(list, error) + "; nothing was added");
      else if (error == PLAT_UNREADABLE)
        tool_error(rt, with_reason(list.list_file, error) + "; nothing was added");
      else
        tool_error(rt, with_reason(list.list_file, error) +
                           " (writing the new list); nothing was added");
      break;
  }
  return TOOL_FAILED;
}

int tool_count(visit_runtime& rt, const std::vector<const code_list*>& lists) {
  int result = TOOL_DONE;
  for (const code_list* list : lists) {
    long count = 0;
    if (count_tool_list(rt, *list, count))
      print_line(std::to_string(int(list->price)) + " " + std::to_string(count));
    else
      result = TOOL_FAILED;
  }
  return result;
}

bool count_tool_list(visit_runtime& rt, const code_list& list, long& count) {
  plat_error error;
  if (count_code_list(rt, list, count, SHOW_LOCK_WAIT, &error)) return true;
  tool_error(rt, is_lock_failure(error) ? lock_failure_text(list, error)
                                        : with_reason(list.list_file, error));
  return false;
}

int tool_list(visit_runtime& rt, const code_list& list) {
  std::string bytes;
  plat_error error = read_code_list(list.list_file, bytes);
  if (error == PLAT_UNREADABLE) {
    tool_error(rt, with_reason(list.list_file, error));
    return TOOL_FAILED;
  }
  // The lines as the door reads and counts them, so that the listing has
  // as many lines as the count says.
  each_list_piece(bytes, [](const text_piece& piece) { print_line(piece.text); });
  return TOOL_DONE;
}

int read_tool_revenue_log(visit_runtime& rt, revenue_scanner& scanner) {
  plat_error error;
  door_settings settings{};
  if (!read_settings_file(settings, &error)) {
    tool_error(rt, with_reason(SETTINGS_FILE, error));
    return TOOL_FAILED;
  }
  if (settings.revenue_log_path[0] == '\0') {
    tool_error(rt, std::string(SETTINGS_FILE) + ": line 5 names no revenue log");
    return TOOL_FAILED;
  }
  // No log yet is no sale yet (key * has its own text for it).
  bool no_log = !open_for_reading(settings.revenue_log_path, &error).is_open() &&
                error == PLAT_NOT_FOUND;
  if (!no_log && !read_revenue_log(settings.revenue_log_path, scanner, &error)) {
    tool_error(rt, with_reason(settings.revenue_log_path, error));
    return TOOL_FAILED;
  }
  return TOOL_DONE;
}

int tool_totals(visit_runtime& rt) {
  revenue_scanner scanner;
  if (read_tool_revenue_log(rt, scanner) != TOOL_DONE) return TOOL_FAILED;
  const revenue_sum& sum = scanner.sum;
  char money[48];
  std::snprintf(money, sizeof money, "money %lld.%02lld", static_cast<long long>(sum.dollars),
                static_cast<long long>(sum.cents));
  print_line("sales " + std::to_string(sum.sales));
  print_line(money);
  return TOOL_DONE;
}
