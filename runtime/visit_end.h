// How a visit ends. Wherever the end is noticed, deep down or not (the
// caller gone while output is flushed or a key is awaited, the inactivity
// time-out, the caller's time used up, Q, a start-up failure), end_visit
// throws one value, visit_end, that carries the exit code up to the top of
// the program. On the way every caller lets go of what it holds: the
// owners of descriptors, list locks, mappings and temporary files release
// them in their destructors. The top catches it once, runs the door's
// closing (runtime_finish, runtime.h) and only then ends the process.
//
// Hence, for everything between: nothing catches visit_end and carries
// on, no destructor ends the visit, and whatever must be released on the
// way out is held by an owner, never by a bare descriptor or lock.
#pragma once

struct visit_end {
  int exit_code;
};

[[noreturn]] inline void end_visit(int exit_code) { throw visit_end{exit_code}; }
