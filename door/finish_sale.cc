#include "door/finish_sale.h"

#include <algorithm>
#include <cstdio>

#include "door/settings.h"
#include "door/visit_context.h"
#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/message_files.h"
#include "runtime/session.h"
#include "runtime/text_file.h"
#include "runtime/visit_end.h"
#include "store/code_list.h"
#include "store/sale_record.h"

namespace {

constexpr long LOW_CODES = 5;  // a list of this many codes or fewer is reported

// A level of this visit's sale is in place for the host.
bool level_granted(const visit_state& sale) {
  return sale.redeem_state >= REDEEMED_10 && sale.chosen_level != 0;
}
// A code was taken out of its list in this visit, but no level was granted.
bool code_not_granted(const visit_state& sale) {
  return sale.redeem_state >= REDEEMED_10 && sale.chosen_level == 0 && sale.sold_code[0] != 0;
}

// How long the closing may wait for locks in all after the caller has gone
// (the host kills the door ten seconds after a hang-up, with a SIGTERM at
// five): what is not done by then is left to the next door.
constexpr uint32_t CLOSING_BUDGET_MS = 3000;

// Deadlines of the closing's lock waits.
struct closing_clock {
  bool bounded;      // false at Q: the usual waits
  int64_t deadline;  // on the monotonic clock
  uint32_t left(uint32_t usual) const {
    if (!bounded) return usual;
    int64_t rest = deadline - platform.monotonic_ms();
    return rest <= 0 ? 0 : uint32_t(std::min<int64_t>(rest, usual));
  }
};

// The room for the sale's lines in this visit's revenue log and the
// sysop's telegram.
bool reserve_sale_room(const visit_context& v, plat_error* error) {
  return reserve_sale_room(v.settings.revenue_log_path, sysop_telegram_path(v.session), error);
}

// The sale's lines at `level` as of now, the telegram's followed by
// `warnings`, with the lengths of the two files they are to be appended to.
announced_lines sale_lines(const visit_context& v, int16_t level, const std::string& warnings) {
  const visit_state& sale = v.sale;
  const door_settings& settings = v.settings;
  plat_local_time t = plat_localtime(platform.wall_seconds());
  announced_lines lines;
  lines.log_line = sale_log_line(t, v, level);
  lines.telegram = sale_telegram_line(t, v.session.caller_name, sale.sold_code, level) + warnings;
  lines.log_from = sale_file_length(settings.revenue_log_path, 0);
  lines.telegram_from = sale_file_length(sysop_telegram_path(v.session), PLAT_EXACT_NAME);
  return lines;
}

struct sale_records {
  bool logged = true;         // the revenue-log line is written
  bool telegram_sent = true;  // the sale line and every warning reached the sysop's telegram
};

// The low-code warnings for the sysop's telegram.
std::string low_code_warnings(visit_runtime& rt, const door_settings& settings) {
  std::string warnings;
  const code_list* offered[] = {settings.offer_10_codes == 1 ? &code_list_10 : nullptr,
                                settings.offer_25_codes == 1 ? &code_list_25 : nullptr};
  for (const code_list* list : offered) {
    if (!list) continue;
    plat_error error;
    long count = count_code_lines(list->list_file, &error);
    if (count < 0)
      log_error(rt, "Code list %s cannot be read to count its codes: %s", list->list_file,
                plat_error_reason(error));
    warnings += low_code_warning(*list, count);
  }
  return warnings;
}

// The closing's lines, announced in the record before they are written;
// when they cannot be announced, the lines of the grant, which the record
// holds already (and the next door would write), are written instead.
announced_lines closing_lines(visit_context& v) {
  visit_state& sale = v.sale;
  announced_lines lines = sale_lines(v, sale.chosen_level, low_code_warnings(v, v.settings));
  // Lines the grant announced already, to the byte and from the same
  // lengths (no warning, nothing appended since, the same minute), need no
  // second announcement: the record's grant has them for the next door.
  const announced_lines& granted = sale.granted_lines;
  if (lines.log_line == granted.log_line && lines.telegram == granted.telegram &&
      lines.log_from == granted.log_from && lines.telegram_from == granted.telegram_from)
    return lines;
  plat_error error;
  bool announced = sale_record_close(sale.record, lines, &error);
  if (!announced && sale.record.entry.file.is_open())
    log_error(v, "Closing of the sale of code %s not noted in its record %s: %s", sale.sold_code,
              sale.record.entry.path.c_str(), plat_error_reason(error));
  return announced || sale.granted_lines.log_line.empty() ? lines : sale.granted_lines;
}

// Writes the sale's revenue-log line and the sysop's telegram (the sale
// line and the warnings in one piece); what could not be written goes to
// the error log, and is left in the record for the next door. Nothing is
// shown here, so that a caller who is gone cannot cut the records short.
sale_records record_sale(visit_context& v, const closing_clock& clock) {
  visit_state& sale = v.sale;
  const door_settings& settings = v.settings;
  announced_lines lines = closing_lines(v);
  sale_records r;
  plat_error error;
  if (!text_append(settings.revenue_log_path, lines.log_line, clock.left(APPEND_LOCK_WAIT_MS), true,
                   &error)) {
    r.logged = false;
    log_error(v,
              "Sale of code %s not written to the revenue log %s: %s; the next door to start "
              "writes it",
              sale.sold_code, settings.revenue_log_path, plat_error_reason(error));
  }
  if (!append_sysop_telegram(v, lines.telegram, clock.left(TELEGRAM_LOCK_WAIT_MS), &error)) {
    r.telegram_sent = false;
    log_error(v,
              "Sale of code %s not written to the sysop's telegram %s: %s; the next door to start "
              "writes it",
              sale.sold_code, sysop_telegram_path(v.session).c_str(), plat_error_reason(error));
  }
  if (r.logged && r.telegram_sent)
    sale_record_end(sale.record);
  else
    sale_record_leave(sale.record);
  return r;
}

// Tells the caller what of his purchase could not be recorded; true when
// anything was shown.
bool tell_sale_faults(visit_runtime& rt, const door_settings& settings, const sale_records& r) {
  if (!r.logged)
    out_printf_wrapped(rt,
                       "\r\n\1h\1rYour purchase could not be written to the revenue log %s; please "
                       "tell the sysop.\r\n",
                       settings.revenue_log_path);
  if (!r.telegram_sent)
    out_printf_wrapped(rt,
                       "\r\n\1h\1rThe sysop could not be sent the telegram about your purchase; "
                       "please tell him.\r\n");
  return !r.logged || !r.telegram_sent;
}

// The sysop's telegram told him of the fault that granted nothing; it
// tells the end of it too, so that he neither adds a code that is back in
// its list nor one that the next door puts back.
void tell_sysop_of_put_back(visit_runtime& rt, const visit_state& sale, const code_list& list,
                            bool put_back) {
  plat_error error;
  std::string line = put_back_telegram_line(list, sale.sold_code, rt.session.caller_name, put_back);
  if (!append_sysop_telegram(rt, line, TELEGRAM_LOCK_WAIT_MS, &error))
    log_error(rt, "Put-back of code %s not written to the sysop's telegram %s: %s", sale.sold_code,
              sysop_telegram_path(rt.session).c_str(), plat_error_reason(error));
}

// The code of a sale that granted nothing goes back to the head of its list,
// so that the caller can redeem it on his next visit; when it cannot, the
// record is left for the next door to do it.
void put_sold_code_back(visit_runtime& rt, visit_state& sale, const closing_clock& clock) {
  const code_list* list = code_list_for_state(sale.redeem_state);
  if (!list) return;
  std::string fault = put_code_back(rt, *list, sale.sold_code,
                                    clock.left(CODE_LIST_LOCK_PATIENCE_MS), SHOW_LOCK_WAIT);
  if (fault.empty()) {
    sale_record_returned(sale.record);
    log_error(rt, "Code %s put back at the top of %s: the visit ended before a level was granted",
              sale.sold_code, list->list_file);
    if (sale.level_fault) tell_sysop_of_put_back(rt, sale, *list, true);
    return;
  }
  sale_record_leave(sale.record);
  log_error(rt,
            "Code %s could not be put back into %s (%s): the visit ended before a level was "
            "granted; the next door to start puts it back",
            sale.sold_code, list->list_file, fault.c_str());
  if (sale.level_fault) tell_sysop_of_put_back(rt, sale, *list, false);
}

}  // namespace

float sale_percent(const visit_state& sale, const door_settings& settings) {
  return sale.redeem_state == REDEEMED_25 ? settings.zuzi_percent_25 : settings.zuzi_percent_10;
}

std::string sale_log_line(const plat_local_time& t, const visit_context& v, int16_t level) {
  const visit_state& sale = v.sale;
  return revenue_line_of({t, int(v.session.caller_number), v.session.caller_name, sale.sold_code,
                          level, sale.sale_price, sale_percent(sale, v.settings)});
}

std::string sale_telegram_line(const plat_local_time& t, std::string_view caller,
                               std::string_view code, int16_t level) {
  char line[256];
  std::snprintf(line, sizeof line,
                "\1h\1y%.*s \1n\1gredeemed ZUZI code \1h\1y%.*s \1n\1gfor choice #\1h\1y%i "
                "\1n\1gon "
                "\1h\1y%02d-%02d \1n\1gat \1h\1y%02d:%02d\1n\r\n",
                int(caller.size()), caller.data(), int(code.size()), code.data(), int(level),
                t.month, t.day, t.hour, t.minute);
  return line;
}

std::string low_code_warning(const code_list& list, long count) {
  char line[128];
  if (count < 0)
    std::snprintf(line, sizeof line,
                  "\1h\1rWARNING: The %s redemption code list could not be read!\r\n", list.name);
  else if (count <= LOW_CODES)
    std::snprintf(line, sizeof line,
                  "\1h\1rWARNING: There are only \1h\1y%li \1h\1r%s redemption codes left!\r\n",
                  count, list.name);
  else
    return "";
  return line;
}

std::string put_back_telegram_line(const code_list& list, std::string_view code,
                                   std::string_view caller, bool put_back) {
  char line[256];
  if (put_back)
    std::snprintf(line, sizeof line,
                  "\1h\1yPUT BACK: \1n\1gcode \1h\1y%.*s \1n\1gof \1h\1y%.*s \1n\1gis at the top "
                  "of %s again (no level was granted); do not add it by hand.\1n\r\n",
                  int(code.size()), code.data(), int(caller.size()), caller.data(), list.list_file);
  else
    std::snprintf(line, sizeof line,
                  "\1h\1rPROBLEM: \1n\1gcode \1h\1y%.*s \1n\1gof \1h\1y%.*s \1n\1gcould not be put "
                  "back into %s yet (no level was granted); the next door to start puts it back, "
                  "do not add it by hand.\1n\r\n",
                  int(code.size()), code.data(), int(caller.size()), caller.data(), list.list_file);
  return line;
}

std::string sysop_telegram_path(const session_info& session) {
  return message_file_path(session, TELEGRAM_FILE, 1);
}

bool append_sysop_telegram(visit_runtime& rt, std::string_view text, uint32_t lock_wait_ms,
                           plat_error* error) {
  return send_telegram(rt, 1, text, lock_wait_ms, error);
}

void finish_sale(visit_context& v) {
  close_visit(v, true);
  end_visit(0);
}

void close_visit(visit_context& v, bool at_quit) {
  visit_state& sale = v.sale;
  if (sale.closed) return;
  sale.closed = true;  // first: whatever ends the door from here on, it is closed once
  closing_clock clock{!at_quit, platform.monotonic_ms() + CLOSING_BUDGET_MS};
  if (level_granted(sale)) {
    if (tell_sale_faults(v, v.settings, record_sale(v, clock)) && at_quit) pause_prompt(v);
  } else if (code_not_granted(sale)) {
    put_sold_code_back(v, sale, clock);
  } else if (!sale_record_settle(v, sale.record, clock.left(CODE_LIST_LOCK_PATIENCE_MS))) {
    // No code is the visit's: its record, if any, announces at most a take
    // cut short, which the next door finishes when this one cannot.
    sale_record_leave(sale.record);
  }
}

bool begin_sale_record(visit_context& v, const code_list& list, plat_error* error) {
  visit_state& sale = v.sale;
  sale.granted_lines = {};
  plat_error failure;  // room_for_list and reserve_sale_room word it for the caller who asked
  if (!error) error = &failure;
  if (!room_for_list(list, error) ||
      !sale_record_begin(sale.record, platform.wall_seconds(), unsigned(v.session.node_number),
                         unsigned(v.session.caller_number), error))
    return false;
  // The room for the closing's lines is set aside here, before the list's
  // lock, not under it: each reservation is a round trip or two on a shared
  // volume, which every other door would wait out. When it cannot be had
  // now, the take tries again under the lock and fails there, as only a
  // code found in the list needs the room (a code not in it is still told
  // and logged as such). A code not in the list leaves the room set aside
  // for the next sale.
  plat_error ignored;
  sale.room_set_aside = reserve_sale_room(v, &ignored);
  return true;
}

bool mark_code_taken(visit_context& v, const code_list& list, std::string_view code,
                     plat_error* error) {
  visit_state& sale = v.sale;
  plat_error failure;
  if (!error) error = &failure;
  return (sale.room_set_aside || reserve_sale_room(v, error)) &&
         sale_record_take(sale.record, list, code, error);
}

void end_sale_record(visit_state& sale) { sale_record_end(sale.record); }

void settle_sale_record(visit_context& v) {
  visit_state& sale = v.sale;
  if (!sale_record_settle(v, sale.record, CODE_LIST_LOCK_PATIENCE_MS))
    sale_record_leave(sale.record);
}

bool mark_grant(visit_context& v, int16_t level, plat_error* error) {
  visit_state& sale = v.sale;
  announced_lines lines = sale_lines(v, level, "");
  bool marked = sale_record_grant(sale.record, level, lines, v.settings.revenue_log_path,
                                  sysop_telegram_path(v.session), error);
  // Only lines the record holds count as announced by the grant.
  sale.granted_lines = marked ? lines : announced_lines{};
  return marked;
}

bool mark_ungrant(visit_state& sale) { return sale_record_ungrant(sale.record); }
