#include "door/redeem.h"

#include <cstdio>
#include <cstring>

#include "door/finish_sale.h"
#include "door/level_choice.h"
#include "door/settings.h"
#include "door/visit_context.h"
#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

namespace {

void tell_unavailable(visit_runtime& rt, const code_list& list) {
  out_printf_wrapped(rt,
                     "\r\n\1h\1rRedemption of %s codes is not available right now; your code was "
                     "not used.\r\nPlease try again later.\r\n",
                     list.name);
  pause_prompt(rt);
}

void reject_code(visit_context& v, const code_list& list, const char* code) {
  const door_settings& settings = v.settings;
  out_printf(v, "\r\n\1h\1r%s\r\n", v.texts.code_rejected_text);
  std::string line = bad_code_line(v.session, list, code, platform.wall_seconds());
  plat_error error;
  if (!text_append(settings.bad_code_log_path, line, APPEND_LOCK_WAIT_MS, true, &error)) {
    log_error(v, "Wrong %s code %s not written to the bad-code log %s: %s", list.name, code,
              settings.bad_code_log_path, plat_error_reason(error));
    out_printf_wrapped(v,
                       "\r\n\1h\1rThe bad-code log %s could not be written; please tell the "
                       "sysop.\r\n",
                       settings.bad_code_log_path);
  }
  pause_prompt(v);
}

// A second code in one visit would replace the first sale's level and leave
// that sale unrecorded: the caller redeems it on his next visit instead.
void refuse_second_code(visit_runtime& rt) {
  out_printf(rt,
             "\r\n\1h\1yOne code per visit; redeem your next code when you enter the door "
             "again.\r\n");
  pause_prompt(rt);
}

// The levels the code buys must be there before the code is taken: with no
// usable level file the caller keeps his code. The table read here is the
// one the caller then chooses from.
bool levels_on_sale(visit_runtime& rt, const code_list& list, const char* code,
                    const level_table& table) {
  if (table.usable > 0) return true;
  log_error(rt, "Redemption of %s code %s refused, the code kept: %s%s%s", list.name, code,
            level_file_fault(table, list.level_file).c_str(),
            table.problem == LEVELS_UNREADABLE ? ": " : "",
            table.problem == LEVELS_UNREADABLE ? plat_error_reason(table.error) : "");
  return false;
}

}  // namespace

std::string bad_code_line(const session_info& session, const code_list& list, std::string_view code,
                          int64_t wall_seconds) {
  plat_local_time t = plat_localtime(wall_seconds);
  char line[160];
  std::snprintf(line, sizeof line, "%s%02d-%02d-%02d %02d:%02d #%.04i %-25s %.*s \r\n",
                list.bad_code_tag, t.month, t.day, t.year, t.hour, t.minute,
                int(session.caller_number), session.caller_name, int(code.size()), code.data());
  return line;
}

void redeem_code(visit_context& v, const code_list& list) {
  visit_state& sale = v.sale;
  if (sale.redeem_state >= REDEEMED_10) {
    refuse_second_code(v);
    return;
  }
  out_printf(v, "\r\n%s ", v.texts.code_prompt);
  char code[CODE_LENGTH + 1] = {};
  get_line(v, code, CODE_LENGTH, IN_FIELD);
  if (std::strlen(code) < CODE_LENGTH) return;
  level_table levels = read_level_table(list.level_file);
  if (!levels_on_sale(v, list, code, levels)) {
    tell_unavailable(v, list);
    return;
  }
  // Everything the end of the sale must write has its room and its record
  // before the code leaves the list.
  plat_error error;
  if (!begin_sale_record(v, list, &error)) {
    log_error(v,
              "Redemption of %s code %s refused, the code kept: the sale could not be recorded "
              "(its record or the room for its log lines): %s",
              list.name, code, plat_error_reason(error));
    tell_unavailable(v, list);
    return;
  }
  take_result taken = take_code(v, list, code,
                                [&v](const code_list& l, std::string_view c, plat_error* e) {
                                  return mark_code_taken(v, l, c, e);
                                });
  if (taken.outcome == TAKE_UNAVAILABLE) {
    if (taken.error == PLAT_NOT_FOUND)
      log_error(v,
                "Redemption of %s code %s refused, the code not looked up: the code list %s is "
                "missing",
                list.name, code, list.list_file);
    else if (taken.error == PLAT_UNLOCKABLE || taken.error == PLAT_STALE_CACHES)
      log_error(v, "Redemption of %s code %s refused, the code kept: %s", list.name, code,
                lock_failure_text(list, taken.error).c_str());
    else
      log_error(v,
                "Redemption of %s code %s refused, the code kept: the code list %s cannot be "
                "locked, read or rewritten, or no room can be set aside for the sale's lines: %s",
                list.name, code, list.list_file, plat_error_reason(taken.error));
    settle_sale_record(v);
    tell_unavailable(v, list);
    return;
  }
  if (taken.outcome != TAKE_SOLD) {
    end_sale_record(sale);
    reject_code(v, list, code);
    return;
  }
  // The sale is the visit's before anything is shown: a caller gone at the
  // next output finds the code to be put back.
  sale.sale_price = list.price;
  sale.redeem_state = list.redeem_state;
  copy_text(sale.sold_code, code);
  for (int i = 0; i < taken.matches; ++i) out_printf(v, "%s", v.texts.code_accepted_text);
  choose_level(v, list, levels);
}
