// Finds out whether the caller's terminal shows UTF-8, for callers whose
// host cannot tell the door (start option --utf8=auto).
//
// The probe writes, at the start of the screen line, the two bytes of "é"
// in UTF-8 and asks for the cursor position (ESC[6n). A UTF-8 terminal
// shows one character and reports column 2; a terminal of single-byte
// characters shows two and reports column 3. The probe is then erased. A
// terminal that does not answer within the wait is taken as not UTF-8.
#pragma once

#include <cstdint>

#include "runtime/visit_runtime.h"

// Longest wait for the terminal's answer.
constexpr int64_t PROBE_WAIT_MS = 1000;

// Runs the probe (ANSI terminals only: the caller must check). Keys the
// caller types meanwhile are kept and come before any later key; the
// answer itself never reaches a prompt. True for a UTF-8 terminal.
bool probe_utf8_terminal(visit_runtime& rt);
