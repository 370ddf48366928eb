#include "door/finish_sale.h"

#include <cstdio>

#include "door/code_maintenance.h"
#include "door/settings.h"
#include "door/visit.h"
#include "runtime/error_log.h"
#include "runtime/keys.h"
#include "runtime/message_files.h"
#include "runtime/output.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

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

struct sale_records {
  bool logged = true;         // the revenue-log line is written
  bool telegram_sent = true;  // the sale line and every warning reached the sysop's telegram
};

// Appends to the sysop's telegram; a failure goes to the error log.
bool telegram_part(const std::string& text, const std::string& what) {
  if (append_sysop_telegram(text)) return true;
  log_error("%s not written to the sysop's telegram %s: %s", what.c_str(),
            sysop_telegram_path().c_str(), plat_failure_reason());
  return false;
}

// Writes the sale's revenue-log line and the sysop's telegram; what could
// not be written goes to the error log. Nothing is shown here, so that a
// caller who is gone cannot cut the records short.
sale_records record_sale() {
  plat_local_time t = plat_localtime(platform.wall_seconds());
  sale_records r;
  if (!text_append(settings.revenue_log_path, revenue_log_line(t))) {
    r.logged = false;
    log_error("Sale of code %s not written to the revenue log %s: %s", visit.sold_code,
              settings.revenue_log_path, plat_failure_reason());
  }
  r.telegram_sent =
      telegram_part(sale_telegram_line(t), std::string("Sale of code ") + visit.sold_code);
  const code_list* offered[] = {settings.offer_10_codes == 1 ? &code_list_10 : nullptr,
                                settings.offer_25_codes == 1 ? &code_list_25 : nullptr};
  for (const code_list* list : offered) {
    if (!list) continue;
    long count = count_code_lines(list->list_file);
    if (count < 0)
      log_error("Code list %s cannot be read to count its codes: %s", list->list_file,
                plat_failure_reason());
    std::string warning = low_code_warning(*list, count);
    if (!warning.empty() && !telegram_part(warning, std::string("Low-code warning of ") + list->list_file))
      r.telegram_sent = false;
  }
  return r;
}

// Tells the caller what of his purchase could not be recorded; true when
// anything was shown.
bool tell_sale_faults(const sale_records& r) {
  if (!r.logged)
    out_printf_wrapped("\r\n\1h\1rYour purchase could not be written to the revenue log %s; please "
               "tell the sysop.\r\n",
               settings.revenue_log_path);
  if (!r.telegram_sent)
    out_printf_wrapped("\r\n\1h\1rThe sysop could not be sent the telegram about your purchase; "
               "please tell him.\r\n");
  return !r.logged || !r.telegram_sent;
}

// The code of a sale that granted nothing goes back to the head of its list,
// so that the caller can redeem it on his next visit.
void put_sold_code_back() {
  const code_list* list = code_list_for_state(visit.redeem_state);
  if (!list) return;
  std::string fault = put_code_back(*list, visit.sold_code);
  if (fault.empty())
    log_error("Code %s put back at the top of %s: the visit ended before a level was granted",
              visit.sold_code, list->list_file);
  else
    log_error("Code %s could not be put back into %s (%s): the visit ended before a level was "
              "granted; add the code by hand",
              visit.sold_code, list->list_file, fault.c_str());
  // The sysop's telegram told him of the fault that granted nothing; it
  // tells the end of it too, so that he neither adds a code that is back
  // in its list nor forgets one that is not.
  if (visit.level_fault)
    telegram_part(put_back_telegram_line(*list, fault.empty()),
                  std::string("Put-back of code ") + visit.sold_code);
}

}  // namespace

long double sale_share(float percent, float price) {
  return (100.0L - static_cast<long double>(percent)) * static_cast<long double>(price) / 100.0L;
}

std::string share_money_text(long double share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2Lf", share);
  std::string s = text;
  // One dollar digit: pad to two. A negative share cannot be padded this
  // way and is written as it is.
  if (s.find('.') == 1 && s[0] >= '0' && s[0] <= '9') return "$0" + s;
  return "$" + s;
}

std::string revenue_log_line(const plat_local_time& t) {
  std::string money = share_money_text(sale_share(percent_for_sale(), visit.sale_price));
  char line[256];
  std::snprintf(line, sizeof line, "%02d-%02d-%02d %02d:%02d #%.04i %-25s %s  %i  $%.2f  %s\r\n",
           t.month, t.day, t.year, t.hour, t.minute, int(session.caller_number),
           session.caller_name, visit.sold_code, int(visit.chosen_level),
           double(visit.sale_price), money.c_str());
  return line;
}

std::string sale_telegram_line(const plat_local_time& t) {
  char line[256];
  std::snprintf(line, sizeof line,
           "\1h\1y%s \1n\1gredeemed ZUZI code \1h\1y%s \1n\1gfor choice #\1h\1y%i \1n\1gon "
           "\1h\1y%02d-%02d \1n\1gat \1h\1y%02d:%02d\1n\r\n",
           session.caller_name, visit.sold_code, int(visit.chosen_level), t.month, t.day, t.hour,
           t.minute);
  return line;
}

std::string low_code_warning(const code_list& list, long count) {
  char line[128];
  if (count < 0)
    std::snprintf(line, sizeof line, "\1h\1rWARNING: The %s redemption code list could not be read!\r\n",
             list.name);
  else if (count <= LOW_CODES)
    std::snprintf(line, sizeof line,
             "\1h\1rWARNING: There are only \1h\1y%li \1h\1r%s redemption codes left!\r\n", count,
             list.name);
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
                  "back into %s (no level was granted); add it by hand.\1n\r\n",
                  visit.sold_code, session.caller_name, list.list_file);
  return line;
}

std::string sysop_telegram_path() { return message_file_path(TELEGRAM_FILE, 1); }

bool append_sysop_telegram(std::string_view text) { return send_telegram(1, text); }

void finish_sale() {
  close_visit(true);
  runtime_exit(0);
}

void close_visit(bool at_quit) {
  if (visit.closed) return;
  visit.closed = true;  // first: whatever ends the door from here on, it is closed once
  if (level_granted()) {
    if (tell_sale_faults(record_sale()) && at_quit) pause_prompt();
  } else if (code_not_granted()) {
    put_sold_code_back();
  }
}

void close_visit_at_exit() { close_visit(false); }
