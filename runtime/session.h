// Loading the caller's session: what the host's drop file XTRN.DAT (and
// INTRSBBS.DAT) say about the caller, the node and the host's directories,
// read once at start-up into `session` (session_state.h).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/visit_runtime.h"

// Reads XTRN.DAT and INTRSBBS.DAT from session.node_path, opens NODE.DAB,
// probes USER/NAME.DAT and sets the runtime's start values. Ends the visit
// with exit code 1 (end_visit) after its own message when the host's files
// cannot be read or the drop file ends before a line the door reads; the
// error log then names the file by its full path (for NODE.DAB and
// USER/NAME.DAT with the drop-file line their directory came from).
void load_session(visit_runtime& rt);

// The drop-file lines that name the host's control directory (NODE.DAB)
// and data directory (USER/NAME.DAT, msgs/).
constexpr int DROP_LINE_CONTROL_DIR = 5;
constexpr int DROP_LINE_DATA_DIR = 6;

// session.node_path + "XTRN.DAT".
std::string drop_file_path(const session_info& session);

struct drop_file_outcome {
  plat_error error;      // why it could not be opened; PLAT_OK when it was
  int missing_line = 0;  // the first line the door reads that the file lacks; 0: none
};
// Reads the drop file of session.node_path into `session`, lines missing
// past its end as empty; touches no other file and ends nothing, so that
// the sysop's check reads it as the door does.
drop_file_outcome read_drop_file(visit_runtime& rt);
// "ends before line 9, a line the door reads (...)": the fault of a drop
// file cut short, in the error log's and the check's words.
std::string drop_file_short_text(int missing_line);

// Takes out of a name read from the host's files every byte below 0x20
// (the attribute-code introducer 0x01 among them) and 0x7F, so that
// whatever the file holds, the name is shown, logged and sent to other
// nodes as text only and can never clear or colour anybody's screen. Bytes
// 0x80 and above (the PC character set's letters) stay.
void strip_control_bytes(std::string& name);
void strip_control_bytes(char* name);

// Hexadecimal digits up to the end or a blank, kept to 32 bits; other
// characters are not rejected (see the digit rule in session.cc).
uint32_t hex_to_ulong(const char* text);
