/*
 * Lets the log's reader fill a local sum for a sysop, then prints either its count and money or an
 * error naming the log's path.
 */
#include "door/revenue_totals.h"

#include "door/settings.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/session.h"

void revenue_totals(visit_runtime& rt, const door_settings& settings) {
  if (!is_sysop(rt.session)) return;
  revenue_sum sum;
  // A failed read returns before the figures, so a sum left empty or partial is not shown as the
  // total.
  if (!total_revenue_log(settings.revenue_log_path, sum, DISCARD_ERROR)) {
    out_printf(rt, "\r\n\1h\1rFATAL ERROR #101 - Can Not Open %s\r\n", settings.revenue_log_path);
    out_printf(rt, "\r\nTo Fix This: Make sure that there is a %s file for",
               settings.revenue_log_path);
    out_printf(rt, "\r\n             it to look at.\r\n");
    pause_prompt(rt);
    return;
  }
  out_printf(rt, "\r\n\1h\1cTotal Users That Used ZUZi: \1y%lld",
             static_cast<long long>(sum.sales));
  // The precision pads the cents to two digits: 5 dollars and 7 cents show as $5.07.
  out_printf(rt, "\r\n\1h\1cMoney made by ZUZi: \1y$%lld.%.02lld\r\n",
             static_cast<long long>(sum.dollars), static_cast<long long>(sum.cents));
  pause_prompt(rt);
}
