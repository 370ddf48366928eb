/*
 * Shows, extends and counts a code list for a sysop. Each command returns silently unless is_sysop
 * passes, then works on the list it is handed and ends at pause_prompt so that the result can be
 * read. No state is kept here between calls. Adding and counting report trouble through a
 * plat_error, which selects the message shown: a lock failure is told apart from a file fault.
 */
#include "door/code_maintenance.h"

#include <cctype>
#include <string>
#include <string_view>

#include "runtime/error_log.h"
#include "runtime/file_display.h"
#include "runtime/interaction.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

namespace {

// Puts the cursor back over a number just written: one backspace per digit,
// straight to the output so the line records do not count them.
void back_over(visit_runtime& rt, long count) {
  static constexpr std::string_view backspaces = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
  size_t digits = 1;
  // Each division by ten that leaves something adds a digit: 123 gives 12, then 1, so three
  // backspaces; 0 to 9 give one.
  for (long rest = count / 10; rest > 0; rest /= 10) ++digits;
  out_raw(rt, backspaces.substr(0, digits));
}

}  // namespace

void view_code_list(visit_runtime& rt, const code_list& list) {
  if (!is_sysop(rt.session)) return;
  out_printf(rt, "\r\n\1h\1cListing Active %s Codes:\1h\1y\r\n", list.name);
  std::string path = list.list_file;
  show_file(rt, path);
  out_printf(rt, "\r\n\1h\1c- End Of Listing -\r\n");
  pause_prompt(rt);
}

void add_code(visit_runtime& rt, const code_list& list) {
  if (!is_sysop(rt.session)) return;
  out_printf(rt, "\r\n\1h\1cEnter the %s code to be added:\1h\1y\r\n", list.name);
  char code[CODE_LENGTH + 1] = "";
  get_line(rt, code, CODE_LENGTH, IN_FIELD);
  trim_line(code);
  // The buffer holds at most CODE_LENGTH characters, so this passes only a full-length code; a
  // shorter one goes straight to the pause.
  if (std::string_view(code).size() >= CODE_LENGTH) {
    std::string name = upper_case(list.list_file);
    plat_error error;
    add_result result = add_code_to_list(rt, list, code, false, CODE_LIST_LOCK_PATIENCE_MS,
                                         SHOW_LOCK_WAIT, &error);
    // Logged before anything is shown, because output to a caller who has gone can end the visit.
    if (result != ADD_DONE)
      log_error(rt, "Code %s not added to %s: %s", code, list.list_file,
                add_failure(list, result, error).c_str());
    if (result == ADD_DONE)
      out_printf(rt, "\r\n\1h\1yNew Code Added.\r\n");
    else if (is_lock_failure(error))
      out_printf_wrapped(rt,
                         "\r\n\1h\1rThe %s code list could not be locked. The code was not "
                         "added.\r\n",
                         list.name);
    else if (error == PLAT_UNREADABLE)
      out_printf_wrapped(rt, "\r\n\1h\1rCan Not Read %s. The code was not added.\r\n",
                         name.c_str());
    else  // not written (a listed code is not refused here: the keys add it too)
      out_printf_wrapped(rt, "\r\n\1h\1rCan Not Write %s. The code was not added.\r\n",
                         name.c_str());
  }
  pause_prompt(rt);
}

void count_codes(visit_runtime& rt, const code_list& list) {
  if (!is_sysop(rt.session)) return;
  long count = 0;
  plat_error error;
  bool counted = count_code_list(rt, list, count, SHOW_LOCK_WAIT, &error);
  // A lock failure leaves before the total's heading is printed; any other failure goes on, and
  // its message takes the place of the number after that heading.
  if (!counted && is_lock_failure(error)) {
    log_error(rt, "Codes of %s not counted: %s", list.list_file,
              lock_failure_text(list, error).c_str());
    out_printf_wrapped(rt, "\r\n\1h\1rThe %s code list could not be locked. Try again later.\r\n",
                       list.name);
    pause_prompt(rt);
    return;
  }
  if (!counted)
    log_error(rt, "Codes of %s not counted: it cannot be read: %s", list.list_file,
              plat_error_reason(error));
  out_printf(rt, "\r\n\1h\1cTotal %s Redemption Codes Left : ", list.name);
  if (!counted) {
    out_printf(rt, "\1h\1rCan Not Read %s", upper_case(list.list_file).c_str());
  } else {
    // Each number overwrites the one before. Numbers never get shorter on the way up, so no old
    // digit is left over, and the last one written, the total, stays on screen. With a count of 0
    // the loop writes nothing.
    for (long shown = 1; shown <= count; ++shown) {
      out_printf(rt, "\1h\1y%ld", shown);
      back_over(rt, shown);
    }
    if (count == 0) out_printf(rt, "\1h\1yNone!");
  }
  out_printf(rt, "\r\n");
  pause_prompt(rt);
}
