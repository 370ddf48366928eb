// The door's entry: the host starts it in the door's directory with the node
// directory as its first argument (after any start options), or names it in
// SBBSNODE.
#pragma once

#include <cstdint>

#include "runtime/visit_runtime.h"
#include "store/code_list.h"

// An argument --help or -h in the place of the node directory (first, or
// after the start options) prints a short help, --version or -V the
// version, on standard output as plain lines; true when it was one of them.
bool answer_info_option(int argc, const char* const* argv);
// Any other argument there that begins with '-' is no node directory but
// a mistyped option (--utf-8): the usage goes to standard error, and true
// is returned for the exit code 2. After "--" the next argument is the
// node directory, whatever it begins with.
bool refuse_unknown_option(int argc, const char* const* argv);

// The start options, which come before the node directory.
struct start_options {
  int used;            // how many of the arguments after the program name they were
  bool utf8;           // --utf8: the caller's terminal shows and sends UTF-8
  bool utf8_auto;      // --utf8=auto: ask an ANSI terminal whether it does
  bool ended = false;  // "--" ended them (counted in `used`)
};
// Of --utf8 and --utf8=auto, the last one given counts.
start_options take_start_options(int argc, const char* const* argv);

// The sysop's error log, in the door's directory.
constexpr const char* ERROR_LOG_FILE = "TOLLERR.LOG";

// Sets session.node_path from the first argument (further ones are
// ignored), else from SBBSNODE, with a '/' added unless it already ends in
// '/' or '\'. An empty one counts as none. False when neither names a
// directory.
bool choose_node_path(session_info& session, int argc, const char* const* argv);

// Finishes what a door or the sysop's tool left half done when it died:
// the sales' and the imports' records, each through its own recovery. The
// door runs this at its start, the sysop's tool before each command that
// changes something; each list lock is waited for `patience_ms` at most.
void finish_left_work(visit_runtime& rt, uint32_t patience_ms = LEFT_RECORD_PATIENCE_MS);

// Start-up in order: the terminal, the node directory (usage error and exit
// 0 without one), TOLLDOOR.CFG, TABSTEXT.DAT, the host's files, then the main
// menu until the visit ends. Catches the visit's end (visit_end.h), runs
// the closing and returns the exit code, for main to end the process with.
int door_start(int argc, const char* const* argv);
