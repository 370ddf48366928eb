#include "door/finish_sale.h"

#include <algorithm>
#include <cstdio>

#include "door/settings.h"
#include "door/visit.h"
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

float percent_for_sale() {
  return visit.redeem_state == REDEEMED_25 ? settings.zuzi_percent_25 : settings.zuzi_percent_10;
}

// A level of this visit's sale is in place for the host.
bool level_granted() { return visit.redeem_state >= REDEEMED_10 && visit.chosen_level != 0; }
// A code was taken out of its list in this visit, but no level was granted.
bool code_not_granted() {
  return visit.redeem_state >= REDEEMED_10 && visit.chosen_level == 0 && visit.sold_code[0] != 0;
}

// The visit's record of its sale (store/sale_record.h): made before a code
// is taken, deleted once the sale is closed.
sale_record visit_sale_record;

// The lines a grant announced in the record, which the closing writes when
// it cannot announce lines of its own.
announced_lines granted_lines;

// The room for the sale's lines was set aside before the list's lock was
// taken, so that the take needs no round trip for it under the lock.
bool room_set_aside = false;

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
bool reserve_sale_room(plat_error* error) {
  return reserve_sale_room(settings.revenue_log_path, sysop_telegram_path(), error);
}

// The sale's lines at `level` as of now, the telegram's followed by
// `warnings`, with the lengths of the two files they are to be appended to.
announced_lines sale_lines(int16_t level, const std::string& warnings) {
  plat_local_time t = plat_localtime(platform.wall_seconds());
  announced_lines lines;
  lines.log_line = revenue_log_line(t, level);
  lines.telegram = sale_telegram_line(t, level) + warnings;
  lines.log_from = sale_file_length(settings.revenue_log_path, 0);
  lines.telegram_from = sale_file_length(sysop_telegram_path(), PLAT_EXACT_NAME);
  return lines;
}

struct sale_records {
  bool logged = true;         // the revenue-log line is written
  bool telegram_sent = true;  // the sale line and every warning reached the sysop's telegram
};

// The low-code warnings for the sysop's telegram.
std::string low_code_warnings() {
  std::string warnings;
  const code_list* offered[] = {settings.offer_10_codes == 1 ? &code_list_10 : nullptr,
                                settings.offer_25_codes == 1 ? &code_list_25 : nullptr};
  for (const code_list* list : offered) {
    if (!list) continue;
    plat_error error;
    long count = count_code_lines(list->list_file, &error);
    if (count < 0)
      log_error("Code list %s cannot be read to count its codes: %s", list->list_file,
                plat_error_reason(error));
    warnings += low_code_warning(*list, count);
  }
  return warnings;
}

// The closing's lines, announced in the record before they are written;
// when they cannot be announced, the lines of the grant, which the record
// holds already (and the next door would write), are written instead.
announced_lines closing_lines() {
  announced_lines lines = sale_lines(visit.chosen_level, low_code_warnings());
  plat_error error;
  bool announced = sale_record_close(visit_sale_record, lines, &error);
  if (!announced && visit_sale_record.entry.file.is_open())
    log_error("Closing of the sale of code %s not noted in its record %s: %s", visit.sold_code,
              visit_sale_record.entry.path.c_str(), plat_error_reason(error));
  return announced || granted_lines.log_line.empty() ? lines : granted_lines;
}

// Writes the sale's revenue-log line and the sysop's telegram (the sale
// line and the warnings in one piece); what could not be written goes to
// the error log, and is left in the record for the next door. Nothing is
// shown here, so that a caller who is gone cannot cut the records short.
sale_records record_sale(const closing_clock& clock) {
  announced_lines lines = closing_lines();
  sale_records r;
  plat_error error;
  if (!text_append(settings.revenue_log_path, lines.log_line, clock.left(APPEND_LOCK_WAIT_MS), true,
                   &error)) {
    r.logged = false;
    log_error(
        "Sale of code %s not written to the revenue log %s: %s; the next door to start "
        "writes it",
        visit.sold_code, settings.revenue_log_path, plat_error_reason(error));
  }
  if (!append_sysop_telegram(lines.telegram, clock.left(TELEGRAM_LOCK_WAIT_MS), &error)) {
    r.telegram_sent = false;
    log_error(
        "Sale of code %s not written to the sysop's telegram %s: %s; the next door to start "
        "writes it",
        visit.sold_code, sysop_telegram_path().c_str(), plat_error_reason(error));
  }
  if (r.logged && r.telegram_sent)
    sale_record_end(visit_sale_record);
  else
    sale_record_leave(visit_sale_record);
  return r;
}

// Tells the caller what of his purchase could not be recorded; true when
// anything was shown.
bool tell_sale_faults(const sale_records& r) {
  if (!r.logged)
    out_printf_wrapped(
        "\r\n\1h\1rYour purchase could not be written to the revenue log %s; please "
        "tell the sysop.\r\n",
        settings.revenue_log_path);
  if (!r.telegram_sent)
    out_printf_wrapped(
        "\r\n\1h\1rThe sysop could not be sent the telegram about your purchase; "
        "please tell him.\r\n");
  return !r.logged || !r.telegram_sent;
}

// The sysop's telegram told him of the fault that granted nothing; it
// tells the end of it too, so that he neither adds a code that is back in
// its list nor one that the next door puts back.
void tell_sysop_of_put_back(const code_list& list, bool put_back) {
  plat_error error;
  if (!append_sysop_telegram(put_back_telegram_line(list, put_back), TELEGRAM_LOCK_WAIT_MS, &error))
    log_error("Put-back of code %s not written to the sysop's telegram %s: %s", visit.sold_code,
              sysop_telegram_path().c_str(), plat_error_reason(error));
}

// The code of a sale that granted nothing goes back to the head of its list,
// so that the caller can redeem it on his next visit; when it cannot, the
// record is left for the next door to do it.
void put_sold_code_back(const closing_clock& clock) {
  const code_list* list = code_list_for_state(visit.redeem_state);
  if (!list) return;
  std::string fault = put_code_back(*list, visit.sold_code, clock.left(CODE_LIST_LOCK_PATIENCE_MS),
                                    SHOW_LOCK_WAIT);
  if (fault.empty()) {
    sale_record_returned(visit_sale_record);
    log_error("Code %s put back at the top of %s: the visit ended before a level was granted",
              visit.sold_code, list->list_file);
    if (visit.level_fault) tell_sysop_of_put_back(*list, true);
    return;
  }
  sale_record_leave(visit_sale_record);
  log_error(
      "Code %s could not be put back into %s (%s): the visit ended before a level was "
      "granted; the next door to start puts it back",
      visit.sold_code, list->list_file, fault.c_str());
  if (visit.level_fault) tell_sysop_of_put_back(*list, false);
}

}  // namespace

std::string revenue_log_line(const plat_local_time& t) {
  return revenue_log_line(t, visit.chosen_level);
}

std::string revenue_log_line(const plat_local_time& t, int16_t level) {
  return revenue_line_of({t, int(session.caller_number), session.caller_name, visit.sold_code,
                          level, visit.sale_price, percent_for_sale()});
}

std::string sale_telegram_line(const plat_local_time& t) {
  return sale_telegram_line(t, visit.chosen_level);
}

std::string sale_telegram_line(const plat_local_time& t, int16_t level) {
  char line[256];
  std::snprintf(line, sizeof line,
                "\1h\1y%s \1n\1gredeemed ZUZI code \1h\1y%s \1n\1gfor choice #\1h\1y%i \1n\1gon "
                "\1h\1y%02d-%02d \1n\1gat \1h\1y%02d:%02d\1n\r\n",
                session.caller_name, visit.sold_code, int(level), t.month, t.day, t.hour, t.minute);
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

std::string put_back_telegram_line(const code_list& list, bool put_back) {
  char line[256];
  if (put_back)
    std::snprintf(line, sizeof line,
                  "\1h\1yPUT BACK: \1n\1gcode \1h\1y%s \1n\1gof \1h\1y%s \1n\1gis at the top "
                  "of %s again (no level was granted); do not add it by hand.\1n\r\n",
                  visit.sold_code, session.caller_name, list.list_file);
  else
    std::snprintf(line, sizeof line,
                  "\1h\1rPROBLEM: \1n\1gcode \1h\1y%s \1n\1gof \1h\1y%s \1n\1gcould not be put "
                  "back into %s yet (no level was granted); the next door to start puts it back, "
                  "do not add it by hand.\1n\r\n",
                  visit.sold_code, session.caller_name, list.list_file);
  return line;
}

std::string sysop_telegram_path() { return message_file_path(TELEGRAM_FILE, 1); }

bool append_sysop_telegram(std::string_view text, uint32_t lock_wait_ms, plat_error* error) {
  return send_telegram(1, text, lock_wait_ms, error);
}

void finish_sale() {
  close_visit(true);
  end_visit(0);
}

void close_visit(bool at_quit) {
  if (visit.closed) return;
  visit.closed = true;  // first: whatever ends the door from here on, it is closed once
  closing_clock clock{!at_quit, platform.monotonic_ms() + CLOSING_BUDGET_MS};
  if (level_granted()) {
    if (tell_sale_faults(record_sale(clock)) && at_quit) pause_prompt();
  } else if (code_not_granted()) {
    put_sold_code_back(clock);
  } else if (!sale_record_settle(visit_sale_record, clock.left(CODE_LIST_LOCK_PATIENCE_MS))) {
    // No code is the visit's: its record, if any, announces at most a take
    // cut short, which the next door finishes when this one cannot.
    sale_record_leave(visit_sale_record);
  }
}

void close_visit_at_exit() { close_visit(false); }

bool begin_sale_record(const code_list& list, plat_error* error) {
  granted_lines = {};
  plat_error failure;  // room_for_list and reserve_sale_room word it for the caller who asked
  if (!error) error = &failure;
  if (!room_for_list(list, error) ||
      !sale_record_begin(visit_sale_record, platform.wall_seconds(), unsigned(session.node_number),
                         unsigned(session.caller_number), error))
    return false;
  // The room for the closing's lines is set aside here, before the list's
  // lock, not under it: each reservation is a round trip or two on a shared
  // volume, which every other door would wait out. When it cannot be had
  // now, the take tries again under the lock and fails there, as only a
  // code found in the list needs the room (a code not in it is still told
  // and logged as such). A code not in the list leaves the room set aside
  // for the next sale.
  plat_error ignored;
  room_set_aside = reserve_sale_room(&ignored);
  return true;
}

bool mark_code_taken(const code_list& list, std::string_view code, plat_error* error) {
  plat_error failure;
  if (!error) error = &failure;
  return (room_set_aside || reserve_sale_room(error)) &&
         sale_record_take(visit_sale_record, list, code, error);
}

void end_sale_record() { sale_record_end(visit_sale_record); }

void sale_record_reset() {
  visit_sale_record = sale_record{};
  granted_lines = {};
  room_set_aside = false;
}

void settle_sale_record() {
  if (!sale_record_settle(visit_sale_record, CODE_LIST_LOCK_PATIENCE_MS))
    sale_record_leave(visit_sale_record);
}

bool mark_grant(int16_t level, plat_error* error) {
  granted_lines = sale_lines(level, "");
  return sale_record_grant(visit_sale_record, level, granted_lines, settings.revenue_log_path,
                           sysop_telegram_path(), error);
}

bool mark_ungrant() { return sale_record_ungrant(visit_sale_record); }
