// Closing a sale when the caller leaves (with Q, or any other way after a
// level was granted): one line in the revenue log
// with the sysop's share of the money, and a telegram for the sysop (user 1)
// telling of the sale, with a warning for each offered code list that runs
// low. Every line is appended in a single write, so lines of several nodes
// never interleave.
#pragma once

#include <string>
#include <string_view>

#include "door/code_list.h"
#include "runtime/platform.h"

// The sysop's share of a call: (100 - percent) x price / 100, worked out in
// extended precision from the settings' float values.
long double sale_share(float percent, float price);
// The money field of the revenue log: "$" and the share rounded to two
// decimals, with a leading 0 when that has one dollar digit ("$07.50",
// "$18.75"), so the dollars stand in two columns.
std::string share_money_text(long double share);

// The revenue-log line and the sysop's sale line for the visit's sale at the
// moment `t`, each ending "\r\n" (a text stream writes CR CR LF).
std::string revenue_log_line(const plat_local_time& t);
std::string sale_telegram_line(const plat_local_time& t);
// The low-code warning for a list of `count` lines: empty above 5 codes;
// a count below 0 (the list could not be read) gives a warning of its own.
std::string low_code_warning(const code_list& list, long count);
// The sysop's line about the visit's code that went back to `list` because
// no level was granted (`put_back`), or that could not be put back and
// must be added by hand.
std::string put_back_telegram_line(const code_list& list, bool put_back);

// msgs/0001.msg in the host's data directory.
std::string sysop_telegram_path();
// Appends text (codes and "\r\n" line ends) to the sysop's telegram file,
// creating it when missing, and flags the nodes the sysop is on line at
// (send_telegram); false when it cannot be written.
bool append_sysop_telegram(std::string_view text);

// Logs the sale, tells the sysop and ends the door with exit code 0 (Q after
// a level was chosen). A file that cannot be written is told to the caller
// (with a pause to read it).
[[noreturn]] void finish_sale();

// Closes the visit, once, however it ends: a sale whose level was granted
// is logged and told to the sysop as Q does (shown faults wait for a key
// only when `at_quit`); a code taken out of its list for which no level was
// granted goes back to the head of its list. Every fault goes to the error
// log.
void close_visit(bool at_quit);
// close_visit for the runtime's ends: the door's runtime_end.closing.
void close_visit_at_exit();
