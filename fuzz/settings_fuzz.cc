// Any bytes as the door's two configuration files, TOLLDOOR.CFG and
// TABSTEXT.DAT (the input holds both, split at a line "===="), through
// load_settings and load_screen_texts, and the texts shown as the door
// shows them. Both files exist, so no content may end the program; every
// text field stays within its 80 characters.
#include <cstring>

#include "door/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

void check_text(const char (&field)[81]) {
  if (memchr(field, 0, sizeof field) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input_parts files = fuzz::split_input(data, size, 2);
  fuzz::write_file("TOLLDOOR.CFG", files.part[0]);
  fuzz::write_file("TABSTEXT.DAT", files.part[1]);
  fuzz::in_scratch_dir here;
  fuzz::start(term_ansi | term_color, nullptr, 0);
  session.screen_rows = 0;  // no automatic pause: there are no keys to answer it
  settings_reset();
  try {
    load_settings();
    load_screen_texts();
  } catch (const fuzz::program_exited&) {
    __builtin_trap();  // the files are there: their content never ends the door
  }
  check_text(settings.revenue_log_path);
  check_text(settings.info_file_path);
  check_text(settings.bad_code_log_path);
  for (const char (*text)[81] : {&texts.menu_prompt, &texts.code_prompt, &texts.level_list_title,
                                 &texts.level_refused_text, &texts.code_accepted_text,
                                 &texts.code_rejected_text, &texts.level_granted_text})
    check_text(*text);
  try {
    // The frames the door writes them in.
    out_printf("\r\n%s", texts.menu_prompt);
    out_printf("\r\n%s ", texts.code_prompt);
    out_printf("\r\n%s\r\n\r\n", texts.level_list_title);
    out_printf("\r\n%s", texts.level_refused_text);
    out_printf("%s", texts.code_accepted_text);
    out_printf("\r\n\1h\1r%s\r\n", texts.code_rejected_text);
    out_printf("\r\n\1g%s\r\n", texts.level_granted_text);
    draw_title();
    out_flush();
  } catch (const fuzz::keys_exhausted&) {
    // A \1P in a text asks for a key; none are given.
  }
  return 0;
}
