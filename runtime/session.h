// Loading the caller's session: what the host's drop file XTRN.DAT (and
// INTRSBBS.DAT) say about the caller, the node and the host's directories,
// read once at start-up into `session` (session_state.h).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/session_state.h"

// Reads XTRN.DAT and INTRSBBS.DAT from session.node_path, opens NODE.DAB,
// probes USER/NAME.DAT and sets the runtime's start values. Ends the visit
// with exit code 1 (end_visit) after its own message when the host's files
// cannot be read.
void load_session();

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
