// Closing a sale when the caller leaves (with Q, or any other way after a
// level was granted): one line in the revenue log
// with the sysop's share of the money, and a telegram for the sysop (user 1)
// telling of the sale, with a warning for each offered code list that runs
// low. Every line is appended in a single write, so lines of several nodes
// never interleave.
#pragma once

#include <string>
#include <string_view>

#include "door/visit_context.h"
#include "runtime/message_files.h"
#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/visit_runtime.h"
#include "store/code_list.h"
#include "store/revenue_log.h"

// The percent of the sale's price the service keeps, by the settings.
float sale_percent(const visit_state& sale, const door_settings& settings);
// The revenue-log line of the visit's sale at `level` at the moment `t`
// (revenue_line_of, store/revenue_log.h).
std::string sale_log_line(const plat_local_time& t, const visit_context& v, int16_t level);
// The sysop's line about the sale of `code` to `caller` at `level` at the
// moment `t`, ending "\r\n".
std::string sale_telegram_line(const plat_local_time& t, std::string_view caller,
                               std::string_view code, int16_t level);
// The low-code warning for a list of `count` lines: empty above 5 codes;
// a count below 0 (the list could not be read) gives a warning of its own.
std::string low_code_warning(const code_list& list, long count);
// The sysop's line about `caller`'s code that went back to `list` because
// no level was granted (`put_back`), or that could not be put back yet and
// is left to the next door (never to be added by hand).
std::string put_back_telegram_line(const code_list& list, std::string_view code,
                                   std::string_view caller, bool put_back);

// msgs/0001.msg in the host's data directory.
std::string sysop_telegram_path(const session_info& session);
// Appends text (codes and "\r\n" line ends) to the sysop's telegram file,
// creating it when missing, and flags the nodes the sysop is on line at
// (send_telegram); false when it cannot be written.
bool append_sysop_telegram(visit_runtime& rt, std::string_view text, uint32_t lock_wait_ms,
                           plat_error* error);

// Logs the sale, tells the sysop and ends the visit with exit code 0 (Q after
// a level was chosen). A file that cannot be written is told to the caller
// (with a pause to read it).
[[noreturn]] void finish_sale(visit_context& v);

// Closes the visit, once, however it ends: a sale whose level was granted
// is logged and told to the sysop as Q does (shown faults wait for a key
// only when `at_quit`); a code taken out of its list for which no level was
// granted goes back to the head of its list. Every fault goes to the error
// log. The door's top hands it to runtime_finish (with `at_quit` false)
// for the runtime's ends: after the caller has gone the closing waits for
// locks only about three seconds in all (the host kills the door soon
// after a hang-up); what it could not do is left in the visit's record for
// the next door.
void close_visit(visit_context& v, bool at_quit);

// ---- The visit's record of its sale (store/sale_record.h) --------------
//
// Made before a code is taken, with room set aside for everything the
// closing writes; deleted once the sale is closed, or once no code was
// taken after all.

// Before a code of `list` is taken, outside the list's lock: the record
// made when there is room for the list's new copy, and room set aside at
// the end of the revenue log and the sysop's telegram where it can be now;
// false (the code is then not to be taken) when the record or the room for
// the list cannot be had, *error (may be null) saying why.
bool begin_sale_record(visit_context& v, const code_list& list, plat_error* error);
// Under the list's lock, before the list without the code is put in place
// (take_code's before_install): room set aside at the end of the revenue
// log and the sysop's telegram unless begin_sale_record had it, and the
// take announced; false when either cannot be had, and the code is then
// not taken (*error, may be null, says why).
bool mark_code_taken(visit_context& v, const code_list& list, std::string_view code,
                     plat_error* error);
// No code was taken: the record goes.
void end_sale_record(visit_state& sale);
// The take failed after it was announced: the code is put back unless the
// list still holds it, or the record is left for the next door.
void settle_sale_record(visit_context& v);
// Before MODUSER.DAT of `level` is renamed into place (the commit of the
// sale): false when that cannot be recorded (*error, may be null, says
// why), and the level is then not to be granted.
bool mark_grant(visit_context& v, int16_t level, plat_error* error);
// MODUSER.DAT did not go into place after all: no level is granted.
bool mark_ungrant(visit_state& sale);
