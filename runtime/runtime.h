// The top of the runtime: what finishes a visit, for the programs' own tops
// (the door's start-up, the sysop's tool) and the test fixtures. A run
// starts afresh with a new visit_runtime (visit_runtime.h). Everything else
// of the runtime lies below it.
#pragma once

#include <functional>

#include "runtime/visit_end.h"
#include "runtime/visit_runtime.h"

// The end of a visit at the top, once visit_end has unwound everything
// below: runs `closing`, what the program must still do however it ends
// (the door's accounting of a sale; null for nothing), once, flushes
// output, and returns the exit code to end the process with. While the
// closing runs, output that no longer reaches the caller is dropped
// instead of ending the visit a second time (output.ending), and it must
// not wait for a key. Should the closing itself meet the end of the visit
// (its messages fill the page, and the pause finds the caller gone), that
// end's code counts and the rest of the closing is left undone.
int runtime_finish(visit_runtime& rt, int exit_code, const std::function<void()>& closing);
