#include "door/code_maintenance.h"

#include <cctype>
#include <string>
#include <string_view>

#include "runtime/error_log.h"
#include "runtime/file_display.h"
#include "runtime/keys.h"
#include "runtime/line_editor.h"
#include "runtime/output.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

namespace {

constexpr size_t CODE_CHARS = 7;

std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

enum add_result {
  CODE_ADDED,        // the list now starts with the code
  LIST_BUSY,         // the lock was not had
  LIST_UNREADABLE,   // the list exists but could not be read
  LIST_NOT_WRITTEN,  // the new list could not be written or put in place
};

// Under the list's lock: the new list is the code, then the old list's
// lines as a text stream reads them, in their old order.
add_result put_code_first(const code_list& list, const char* code) {
  code_list_lock lock;
  if (!lock_code_list(lock, list)) return LIST_BUSY;
  std::string bytes;
  if (read_code_list(list.list_file, bytes) == CODE_LIST_UNREADABLE) return LIST_UNREADABLE;
  text_writer writer;
  if (!text_create(writer, list.temp_file)) return LIST_NOT_WRITTEN;
  text_write(writer, code);
  text_write(writer, "\r\n");
  code_line_scanner scanner;
  scanner.data = bytes;
  code_piece piece;
  while (next_code_piece(scanner, piece)) {
    text_write(writer, piece.text);
    if (piece.line_end) text_write(writer, "\n");
  }
  if (!text_finish(writer, true)) {
    plat_unlink(list.temp_file);
    return LIST_NOT_WRITTEN;
  }
  return install_code_list(list) == CODE_LIST_INSTALLED ? CODE_ADDED : LIST_NOT_WRITTEN;
}

// What went wrong with an add, for the sysop's log (right after the
// failure, while the system's reason is that of the failure); empty when
// the code was added.
std::string add_failure(add_result result) {
  switch (result) {
    case CODE_ADDED: return "";
    case LIST_BUSY: return std::string("its lock was not had: ") + plat_failure_reason();
    case LIST_UNREADABLE: return std::string("it cannot be read: ") + plat_failure_reason();
    case LIST_NOT_WRITTEN: break;
  }
  return std::string("it cannot be rewritten: ") + plat_failure_reason();
}

// Puts the cursor back over a number just written: one backspace per digit,
// straight to the output so the line records do not count them.
void back_over(long count) {
  static constexpr std::string_view backspaces = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
  size_t digits = 1;
  for (long rest = count / 10; rest > 0; rest /= 10) ++digits;
  out_raw(backspaces.substr(0, digits));
}

}  // namespace

void view_code_list(const code_list& list) {
  if (session.security_level < 90) return;
  out_printf("\r\n\1h\1cListing Active %s Codes:\1h\1y\r\n", list.name);
  std::string path = list.list_file;
  show_file(path);
  out_printf("\r\n\1h\1c- End Of Listing -\r\n");
  pause_prompt();
}

void add_code(const code_list& list) {
  if (session.security_level < 90) return;
  out_printf("\r\n\1h\1cEnter the %s code to be added:\1h\1y\r\n", list.name);
  char code[CODE_CHARS + 1] = "";
  get_line(code, CODE_CHARS, IN_FIELD);
  trim_line(code);
  if (std::string_view(code).size() >= CODE_CHARS) {
    std::string name = upper(list.list_file);
    add_result result = put_code_first(list, code);
    if (result != CODE_ADDED)
      log_error("Code %s not added to %s: %s", code, list.list_file, add_failure(result).c_str());
    switch (result) {
      case CODE_ADDED:
        out_printf("\r\n\1h\1yNew Code Added.\r\n");
        break;
      case LIST_BUSY:
        out_printf("\r\n\1h\1rThe %s code list could not be locked. The code was not added.\r\n",
                   list.name);
        break;
      case LIST_UNREADABLE:
        out_printf("\r\n\1h\1rCan Not Read %s. The code was not added.\r\n", name.c_str());
        break;
      case LIST_NOT_WRITTEN:
        out_printf("\r\n\1h\1rCan Not Write %s. The code was not added.\r\n", name.c_str());
        break;
    }
  }
  pause_prompt();
}

std::string put_code_back(const code_list& list, const char* code) {
  return add_failure(put_code_first(list, code));
}

void count_codes(const code_list& list) {
  if (session.security_level < 90) return;
  long count;
  {
    code_list_lock lock;
    if (!lock_code_list(lock, list)) {
      log_error("Codes of %s not counted: its lock was not had: %s", list.list_file,
                plat_failure_reason());
      out_printf("\r\n\1h\1rThe %s code list could not be locked. Try again later.\r\n", list.name);
      pause_prompt();
      return;
    }
    count = count_code_lines(list.list_file);
    if (count < 0)
      log_error("Codes of %s not counted: it cannot be read: %s", list.list_file,
                plat_failure_reason());
  }
  out_printf("\r\n\1h\1cTotal %s Redemption Codes Left : ", list.name);
  if (count < 0) {
    out_printf("\1h\1rCan Not Read %s", upper(list.list_file).c_str());
  } else {
    for (long shown = 1; shown <= count; ++shown) {
      out_printf("\1h\1y%ld", shown);
      back_over(shown);
    }
    if (count == 0) out_printf("\1h\1yNone!");
  }
  out_printf("\r\n");
  pause_prompt();
}
