// tolldoor-codes check: the configuration test of a door's directory (and
// of node directories), in the manner of a server's "-t". It reads every
// file the door and the host exchange as the door reads them, prints one
// line per problem with what to do about it, then "ok" or the number of
// problems; it changes nothing (not even what a dead door left in flight).
#pragma once

#include "runtime/visit_runtime.h"

#include <string>
#include <vector>

// Checks the current directory as the door's directory, then each node
// directory given (relative to it, as the host's command line names it).
// TOOL_DONE when no problem was found, TOOL_FAILED otherwise.
int tool_check(visit_runtime& rt, const std::vector<std::string>& node_dirs);
