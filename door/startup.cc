#include "door/startup.h"

#include <string>
#include <string_view>

#include "door/menu.h"
#include "door/settings.h"
#include "runtime/output.h"
#include "runtime/platform.h"
#include "runtime/session.h"

namespace {

[[noreturn]] void usage_error() {
  out_raw_printf("\r\nTOLLDOOR - Release: %s\r\n", DOOR_VERSION);
  out_raw("\r\nFATAL ERROR #001 - Incorrect Number Of Command Line Parameters\r\n");
  out_raw("\r\nCorrect Usage: TOLLDOOR [--utf8] [node dir]");
  out_raw("\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\n");
  runtime_exit(0);
}

}  // namespace

int take_start_options(int argc, const char* const* argv) {
  int used = 0;
  while (used + 1 < argc && std::string_view(argv[used + 1]) == "--utf8") {
    session.utf8_terminal = true;
    ++used;
  }
  return used;
}

bool choose_node_path(int argc, const char* const* argv) {
  // An empty argument or variable names no directory: completed with a
  // separator it would be the root directory.
  std::string directory = argc > 1 ? argv[1] : "";
  if (directory.empty()) directory = plat_getenv("SBBSNODE");
  if (directory.empty()) return false;
  if (directory.back() != '/' && directory.back() != '\\') directory += '/';
  session.node_path = directory;
  return true;
}

void door_start(int argc, const char* const* argv) {
  session_reset();
  // The terminal goes raw first, so that even the usage error reaches a
  // terminal byte for byte as it would a pipe.
  plat_start();
  int options = take_start_options(argc, argv);
  if (!choose_node_path(argc - options, argv + options)) usage_error();
  load_settings();
  load_screen_texts();
  load_session();
  main_menu();
}
