// Linked into every fuzz target of the door. The targets are linked with
// --wrap for plat_exit, so each place where the door ends the program
// lands here and throws instead: the target catches it, and decides
// whether that input was allowed to end the door.
#include "fuzz/fuzz_support.h"

extern "C" [[noreturn]] void __wrap__Z9plat_exiti(int code) { throw fuzz::program_exited{code}; }
