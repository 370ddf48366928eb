// The sysop's error log: one line for every fault the door tells a caller
// about or handles on its own (a file that could not be read or written, a
// code put back, a node message not sent), so that the sysop has one place
// to look when something went wrong on any node.
//
// Each line is appended with a single write to a file opened for appending,
// so the lines of several nodes never interleave. A line reads
//
//   12-22-2026 14:05:09 node 2 #0002 JOHN DOE: MODUSER.DAT not written: ...
//
// the local date and time, the node, the caller's number and name, then
// what happened (with the file's name and the system's reason). The log
// failing is never fatal: the line goes to the system log instead (ident
// "tolldoor", facility user), and the door goes on.
#pragma once

#include <string>
#include <string_view>

#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/visit_runtime.h"

// What a line of the log needs: the log, and the session whose node and
// caller the line names. Made from the visit's runtime wherever one is at
// hand, so that a function that only logs needs no more of the visit.
struct error_log_target {
  const error_log_state& log;
  const session_info& session;
  error_log_target(const visit_runtime& rt);  // NOLINT: made implicitly from the visit
};

// The line for `text` at the moment `t`, ending CR LF. Control bytes of the
// text (a line end in a file name, codes in a caller's name) become '?', so
// an entry is always one line.
std::string error_log_line(const session_info& session, const plat_local_time& t,
                           std::string_view text);

// Formats the text and appends its line to the log (see above).
void log_error(error_log_target to, const char* format, ...) __attribute__((format(printf, 2, 3)));
