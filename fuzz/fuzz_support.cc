// Linked into every fuzz target of the door, which is linked with --wrap
// for plat_sleep_ms (mangled name): a pause of the door moves the still
// clock on instead of sleeping.
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" void __wrap__Z13plat_sleep_msj(uint32_t ms) { fuzz::clock_ms += ms; }

// The targets that read the door's files enter the scratch directory for
// each input, so an input that fails is written while the current
// directory is that one. Unless the command line names a place for them,
// failing inputs go to the directory the fuzzer was started in, as usual.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static std::string prefix;
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return 0;
  char* here = getcwd(nullptr, 0);
  if (!here) return 0;
  prefix = std::string("-artifact_prefix=") + here + "/";
  free(here);
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, prefix.data());
  args.push_back(nullptr);
  *argv = args.data();
  *argc += 1;
  return 0;
}
