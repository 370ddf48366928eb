#include "door/menu.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "door/code_import.h"
#include "door/code_maintenance.h"
#include "door/finish_sale.h"
#include "door/level_choice.h"
#include "door/redeem.h"
#include "door/revenue_totals.h"
#include "door/settings.h"
#include "door/settings_editor.h"
#include "door/visit_context.h"
#include "runtime/error_log.h"
#include "runtime/file_display.h"
#include "runtime/interaction.h"
#include "runtime/session.h"
#include "runtime/visit_end.h"

namespace {

// A command of the menu: the key (upper case), whether only a sysop may run
// it, and what it does.
struct menu_command {
  uint8_t key;
  bool sysop_only;
  void (*run)(visit_context& v);
};

void not_finished(visit_context& v) {
  out_printf(v, "\r\n\1h\1rThis Feature Is Not Finished Yet!\r\n");
  pause_prompt(v);
}

void quit_door(visit_context& v) {
  visit_state& sale = v.sale;
  if (sale.chosen_level == 0 && sale.redeem_state == REDEEMED_NONE) end_visit(0);  // nothing bought
  if (sale_without_level(sale)) end_visit(0);  // no level could be granted: the code goes back
  if (sale.redeem_state >= REDEEMED_10 && sale.chosen_level == 0) {
    out_text(v, "\r\n\1h\1rYou must select an access level before you can quit.\r\n");
    pause_prompt(v);
    return;
  }
  finish_sale(v);  // a code redeemed and a level chosen
}

// The files the menu shows, each followed by a pause so it stays on the
// screen. show_file upper-cases the path it is given, so it gets a copy:
// on Linux the upper-cased name is another file's, and the settings (which
// the settings editor offers and writes back) keep the sysop's spelling.
void show_with_pause(visit_runtime& rt, std::string path) {
  show_file(rt, path);
  pause_prompt(rt);
}
void show_info_file(visit_context& v) { show_with_pause(v, v.settings.info_file_path); }
void show_revenue_log(visit_context& v) { show_with_pause(v, v.settings.revenue_log_path); }
void show_bad_code_log(visit_context& v) { show_with_pause(v, v.settings.bad_code_log_path); }
void show_error_log(visit_context& v) {
  std::string path = v.error_log.path;
  show_wrapped_file(v, path);
  pause_prompt(v);
}

constexpr bool ANYONE = false;
constexpr bool SYSOP = true;

constexpr menu_command commands[] = {
    {'I', ANYONE, show_info_file},
    {'1', ANYONE, [](visit_context& v) { redeem_code(v, code_list_10); }},
    {'2', ANYONE, [](visit_context& v) { redeem_code(v, code_list_25); }},
    // The table of redeem_state; nothing before a sale.
    {'C', ANYONE, [](visit_context& v) { choose_level_again(v); }},
    {'Q', ANYONE, quit_door},
    {'!', SYSOP, [](visit_context& v) { edit_settings(v, v.settings); }},
    {'@', SYSOP, [](visit_context& v) { import_code_set(v, v.import, code_list_10); }},
    {'#', SYSOP, [](visit_context& v) { import_code_set(v, v.import, code_list_25); }},
    {'$', SYSOP, not_finished},
    {'%', SYSOP, not_finished},
    {'^', SYSOP, show_revenue_log},
    {'-', SYSOP, show_bad_code_log},
    {'&', SYSOP, show_error_log},  // not in the menu the callers know; see doc/manual.md
    {'*', SYSOP, [](visit_context& v) { revenue_totals(v, v.settings); }},
    {'(', SYSOP, [](visit_context& v) { count_codes(v, code_list_10); }},
    {')', SYSOP, [](visit_context& v) { count_codes(v, code_list_25); }},
    {'[', SYSOP, [](visit_context& v) { view_code_list(v, code_list_10); }},
    {']', SYSOP, [](visit_context& v) { view_code_list(v, code_list_25); }},
    {'{', SYSOP, [](visit_context& v) { add_code(v, code_list_10); }},
    {'}', SYSOP, [](visit_context& v) { add_code(v, code_list_25); }},
};

// Every key the menu takes, whatever lines it shows: a key works even when
// its line is hidden (sysop keys then check the caller's level). Made from
// the table, so that a command added there is a key the menu reads.
constexpr auto menu_keys = [] {
  std::array<char, std::size(commands) + 1> keys{};  // NUL-terminated
  for (size_t i = 0; i < std::size(commands); ++i) keys[i] = char(commands[i].key);
  return keys;
}();

void draw_caller_menu(visit_runtime& rt, const visit_state& sale, const door_settings& settings) {
  menu_line(rt, "~Information on using this service\r\n");
  if (sale.redeem_state == REDEEMED_NONE && settings.offer_10_codes == 1)
    menu_line(rt, "Redeem your $~10 code for access\r\n");
  if (sale.redeem_state == REDEEMED_NONE && settings.offer_25_codes == 1)
    menu_line(rt, "Redeem your $~25 code for access\r\n");
  if (sale.redeem_state >= REDEEMED_10) menu_line(rt, "~Choose a different access level\r\n");
  menu_line(rt, "~Quit back to BBS\r\n");
}

void draw_sysop_menu(visit_runtime& rt) {
  menu_line(rt, "\r\n -/\\/\\/\\- ~S~Y~S~O~P ~U~T~I~L~I~T~I~E~S -/\\/\\/\\-\r\n");
  menu_line(rt, "\r\n~! General Configuration of TOLLDOOR");
  menu_line(rt, "\r\n~@ Import set of $10 codes");
  menu_line(rt, "\r\n~# Import set of $25 codes");
  menu_line(rt, "\r\n~^ View TOLLDOOR Log File");
  menu_line(rt, "\r\n~- View TOLLDOOR Bad Code Log File");
  menu_line(rt, "\r\n~[ View $10 Code File        ~] View $25 Code File");
  menu_line(rt, "\r\n~{ Add a $10 Code            ~} Add a $25 Code");
  menu_line(rt, "\r\n~* Add up total amount of money made\r\n");
  menu_line(rt, "~( Find out how many $10 TAB codes are left\r\n");
  menu_line(rt, "~) Find out how many $25 TAB codes are left\r\n");
}

}  // namespace

void draw_menu(visit_context& v) {
  draw_title(v);
  draw_caller_menu(v, v.sale, v.settings);
  if (is_sysop(v.session)) draw_sysop_menu(v);
  out_printf(v, "\r\n%s", v.texts.menu_prompt);
}

void run_menu_key(visit_context& v, uint8_t key) {
  for (const menu_command& command : commands) {
    if (command.key != key) continue;
    if (command.sysop_only && !is_sysop(v.session)) return;  // ignored without a word
    if (command.run) command.run(v);
    return;
  }
}

void main_menu(visit_context& v) {
  for (;;) {
    draw_menu(v);
    run_menu_key(v, uint8_t(get_menu_key(v, menu_keys.data(), 0)));
  }
}
