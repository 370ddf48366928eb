#include "door/settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/text_file.h"
#include "runtime/visit_end.h"


namespace {

// One of the two files, opened in the current directory for reading while
// other programs (other nodes, the sysop's editor) may read and write it.
struct settings_reader {
  text_reader reader;
  std::string line;

  bool opened = false;

  explicit settings_reader(const char* name, plat_error* error) {
    int fd = plat_open(name, PLAT_READ, PLAT_DENY_NONE, error);
    if (fd < 0) return;
    text_adopt(reader, fd);
    opened = true;
  }

  // The next value: the line cut at a TAB (a remark follows) and trimmed;
  // empty once the file has ended.
  const std::string& next() {
    read_value(reader, line);
    return line;
  }
  int16_t integer() { return int16_t(parse_decimal(next().c_str())); }
  float real() { return std::strtof(next().c_str(), nullptr); }
  template <size_t N>
  void text(char (&field)[N]) {
    copy_text(field, next());
  }
};

// A file that could not be opened ends the visit, before anything
// reaches the caller; the error log has its full path and the reason.
[[noreturn]] void open_error(visit_runtime& rt, const char* name, const plat_error& error) {
  out_raw_printf(rt, "Error Opening %s\r\n", name);
  log_error(rt, "Start-up failed: %s cannot be opened: %s", plat_full_path(name).c_str(),
            plat_error_reason(error));
  end_visit(1);
}

}  // namespace

bool read_settings_file(door_settings& settings, plat_error* error) {
  settings_reader in(SETTINGS_FILE, error);
  if (!in.opened) return false;
  settings.offer_10_codes = in.integer();
  settings.offer_25_codes = in.integer();
  settings.zuzi_percent_10 = in.real();
  settings.zuzi_percent_25 = in.real();
  in.text(settings.revenue_log_path);
  in.text(settings.info_file_path);
  in.text(settings.bad_code_log_path);
  // The settings editor writes only eight lines when extension is off.
  settings.extend_unexpired = in.integer();
  settings.extend_level = in.integer();
  return true;
}

void load_settings(visit_runtime& rt, door_settings& settings) {
  plat_error error;
  if (!read_settings_file(settings, &error)) open_error(rt, SETTINGS_FILE, error);
}

void load_screen_texts(visit_runtime& rt, screen_texts& texts) {
  plat_error error;
  settings_reader in(SCREEN_TEXTS_FILE, &error);
  if (!in.opened) open_error(rt, SCREEN_TEXTS_FILE, error);
  in.text(texts.menu_prompt);
  in.text(texts.code_prompt);
  in.text(texts.level_list_title);
  in.text(texts.level_refused_text);
  in.text(texts.code_accepted_text);
  in.text(texts.code_rejected_text);
  in.text(texts.level_granted_text);
}

void draw_title(visit_runtime& rt) {
  clear_screen(rt);
  out_printf(rt, "\1h\1cTOLLDOOR \1h\1r1-900 \1h\1cRedemption \n\r");
  out_printf(rt, "\1h\1c Version %s\1n\r\n", DOOR_VERSION);
}
