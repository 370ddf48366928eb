// Linked into every fuzz target of the door, which is linked with --wrap
// for plat_exit and plat_sleep_ms (mangled names): each place where the
// door ends the program lands here and throws instead, so the target
// catches it and decides whether that input was allowed to end the door;
// and a pause of the door moves the still clock on instead of sleeping.
#include "fuzz/fuzz_support.h"

extern "C" [[noreturn]] void __wrap__Z9plat_exiti(int code) { throw fuzz::program_exited{code}; }

extern "C" void __wrap__Z13plat_sleep_msj(uint32_t ms) { fuzz::clock_ms += ms; }
