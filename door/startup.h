// The door's entry: the host starts it in the door's directory with the node
// directory as its first argument, or names it in SBBSNODE.
#pragma once

// The sysop's error log, in the door's directory.
constexpr const char* ERROR_LOG_FILE = "TOLLERR.LOG";

// Sets session.node_path from the first argument (further ones are
// ignored), else from SBBSNODE, with a '/' added unless it already ends in
// '/' or '\'. An empty one counts as none. False when neither names a
// directory.
bool choose_node_path(int argc, const char* const* argv);

// Start-up in order: the terminal, the node directory (usage error and exit
// 0 without one), TOLLDOOR.CFG, TABSTEXT.DAT, the host's files, then the main
// menu until the door ends.
[[noreturn]] void door_start(int argc, const char* const* argv);
