// Any bytes as the door's two configuration files, TOLLDOOR.CFG and
// TABSTEXT.DAT (the input holds both, split at a line "===="), through
// load_settings and load_screen_texts, and the texts shown as the door
// shows them. Both files exist, so no content may end the program; every
// text field stays within its 80 characters. The percentages then go into
// the revenue-log line of a sale of each price, and the revenue totals must
// read back from that line the share it was written with (to the cent).
#include <cmath>
#include <cstring>
#include <string>

#include "door/finish_sale.h"
#include "door/revenue_totals.h"
#include "door/settings.h"
#include "door/startup.h"
#include "door/visit.h"
#include "fuzz/fuzz_support.h"

namespace {

void check_text(const char (&field)[81]) {
  if (memchr(field, 0, sizeof field) == nullptr) __builtin_trap();
}

// A sale of each price as the log line records it, read back by the totals.
void check_sale_lines(visit_runtime& rt, const door_settings& settings) {
  const plat_local_time t = plat_localtime(1700000000);
  for (int16_t state : {int16_t(1), int16_t(2)}) {
    visit_state sale;
    sale.redeem_state = state;
    sale.sale_price = state == 1 ? 10.0f : 25.0f;
    sale.chosen_level = 1;
    std::strcpy(sale.sold_code, "ABC1234");
    std::string line = revenue_line_of({t, int(rt.session.caller_number), rt.session.caller_name,
                                        sale.sold_code, sale.chosen_level, sale.sale_price,
                                        sale_percent(sale, settings)});
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) __builtin_trap();
    long double share = sale_share(state == 1 ? settings.zuzi_percent_10 : settings.zuzi_percent_25,
                                   sale.sale_price);
    if (!std::isfinite(share) || share < 0 || share >= 1e12L) continue;  // no money the totals read
    revenue_sum sum;
    revenue_add_line(sum, std::string_view(line).substr(0, line.size() - 2));
    long long cents = std::llroundl(share * 100);
    long long read = sum.dollars * 100 + sum.cents;
    if (sum.sales != 1 || read < cents - 1 || read > cents + 1) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  fuzz::input_parts files = fuzz::split_input(data, size, 2);
  fuzz::write_file("TOLLDOOR.CFG", files.part[0]);
  fuzz::write_file("TABSTEXT.DAT", files.part[1]);
  fuzz::in_scratch_dir here;
  fuzz::start(rt, TERM_ANSI | TERM_COLOR, nullptr, 0);
  rt.session.screen_rows = 0;  // no automatic pause: there are no keys to answer it
  door_settings settings{};
  screen_texts texts{};
  try {
    load_settings(rt, settings);
    load_screen_texts(rt, texts);
  } catch (const visit_end&) {
    __builtin_trap();  // the files are there: their content never ends the door
  }
  check_text(settings.revenue_log_path);
  check_text(settings.info_file_path);
  check_text(settings.bad_code_log_path);
  for (const char(*text)[81] :
       {&texts.menu_prompt, &texts.code_prompt, &texts.level_list_title, &texts.level_refused_text,
        &texts.code_accepted_text, &texts.code_rejected_text, &texts.level_granted_text})
    check_text(*text);
  std::strcpy(rt.session.caller_name, "JOHN DOE");
  check_sale_lines(rt, settings);
  try {
    // The frames the door writes them in.
    out_printf(rt, "\r\n%s", texts.menu_prompt);
    out_printf(rt, "\r\n%s ", texts.code_prompt);
    out_printf(rt, "\r\n%s\r\n\r\n", texts.level_list_title);
    out_printf(rt, "\r\n%s", texts.level_refused_text);
    out_printf(rt, "%s", texts.code_accepted_text);
    out_printf(rt, "\r\n\1h\1r%s\r\n", texts.code_rejected_text);
    out_printf(rt, "\r\n\1g%s\r\n", texts.level_granted_text);
    draw_title(rt);
    out_flush(rt);
  } catch (const fuzz::keys_exhausted&) {
    // A \1P in a text asks for a key; none are given.
  }
  return 0;
}
