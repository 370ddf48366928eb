// Opening the host's files, which every node uses at once: a sharing mode
// fitted to the access (read-only: others may read; anything else: nobody
// else), and retries while another process holds the file.
#pragma once

#include <string_view>

#include "runtime/platform.h"
#include "runtime/visit_runtime.h"

// Opens path with PLAT_* access flags: read-only gets deny-write, anything
// else deny-all. Refusals are retried (51 attempts in all, 50 ms pauses after
// the tenth); 26 to 50 refusals show the collision notice, 51 the
// access-denied text. Returns a descriptor or -1 with *error (may be null)
// set; a missing file gives -1 at once and silently.
int open_shared(visit_runtime& rt, std::string_view path, unsigned access, plat_error* error);
