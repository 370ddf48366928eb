#include "door/finish_sale.h"

#include <cstdio>

#include "door/settings.h"
#include "door/visit.h"
#include "runtime/keys.h"
#include "runtime/output.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

namespace {

constexpr long LOW_CODES = 5;  // a list of this many codes or fewer is reported

float percent_for_sale() {
  return visit.redeem_state == 2 ? settings.zuzi_percent_25 : settings.zuzi_percent_10;
}

}  // namespace

long double sale_share(float percent, float price) {
  return (100.0L - static_cast<long double>(percent)) * static_cast<long double>(price) / 100.0L;
}

std::string share_money_text(long double share) {
  char text[64];
  snprintf(text, sizeof text, "%.2Lf", share);
  std::string s = text;
  // One dollar digit: pad to two. A negative share cannot be padded this
  // way and is written as it is.
  if (s.find('.') == 1 && s[0] >= '0' && s[0] <= '9') return "$0" + s;
  return "$" + s;
}

std::string revenue_log_line(const plat_local_time& t) {
  std::string money = share_money_text(sale_share(percent_for_sale(), visit.sale_price));
  char line[256];
  snprintf(line, sizeof line, "%02d-%02d-%02d %02d:%02d #%.04i %-25s %s  %i  $%.2f  %s\r\n",
           t.month, t.day, t.year, t.hour, t.minute, int(session.caller_number),
           session.caller_name, visit.sold_code, int(visit.chosen_level),
           double(visit.sale_price), money.c_str());
  return line;
}

std::string sale_telegram_line(const plat_local_time& t) {
  char line[256];
  snprintf(line, sizeof line,
           "\1h\1y%s \1n\1gredeemed ZUZI code \1h\1y%s \1n\1gfor choice #\1h\1y%i \1n\1gon "
           "\1h\1y%02d-%02d \1n\1gat \1h\1y%02d:%02d\1n\r\n",
           session.caller_name, visit.sold_code, int(visit.chosen_level), t.month, t.day, t.hour,
           t.minute);
  return line;
}

std::string low_code_warning(const code_list& list, long count) {
  char line[128];
  if (count < 0)
    snprintf(line, sizeof line, "\1h\1rWARNING: The %s redemption code list could not be read!\r\n",
             list.name);
  else if (count <= LOW_CODES)
    snprintf(line, sizeof line,
             "\1h\1rWARNING: There are only \1h\1y%li \1h\1r%s redemption codes left!\r\n", count,
             list.name);
  else
    return "";
  return line;
}

std::string sysop_telegram_path() {
  std::string path = session.data_path;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + "MSGS/0001.MSG";
}

bool append_sysop_telegram(std::string_view text) {
  return text_append(sysop_telegram_path(), text);
}

void finish_sale() {
  plat_local_time t = plat_localtime(platform.wall_seconds());
  bool told = false;
  if (!text_append(settings.revenue_log_path, revenue_log_line(t))) {
    out_printf("\r\n\1h\1rYour purchase could not be written to the revenue log %s; please "
               "tell the sysop.\r\n",
               settings.revenue_log_path);
    told = true;
  }
  bool telegram_ok = append_sysop_telegram(sale_telegram_line(t));
  const code_list* offered[] = {settings.offer_10_codes == 1 ? &code_list_10 : nullptr,
                                settings.offer_25_codes == 1 ? &code_list_25 : nullptr};
  for (const code_list* list : offered) {
    if (!list) continue;
    std::string warning = low_code_warning(*list, count_code_lines(list->list_file));
    if (!warning.empty() && !append_sysop_telegram(warning)) telegram_ok = false;
  }
  if (!telegram_ok) {
    out_printf("\r\n\1h\1rThe sysop could not be sent the telegram about your purchase; "
               "please tell him.\r\n");
    told = true;
  }
  if (told) pause_prompt();
  runtime_exit(0);
}
