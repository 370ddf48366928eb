#include "door/startup.h"

#include <string>

#include "door/finish_sale.h"
#include "door/menu.h"
#include "door/settings.h"
#include "runtime/error_log.h"
#include "runtime/output.h"
#include "runtime/platform.h"
#include "runtime/session.h"

namespace {

[[noreturn]] void usage_error() {
  out_raw_printf("\r\nTOLLDOOR - Release: %s\r\n", DOOR_VERSION);
  out_raw("\r\nFATAL ERROR #001 - Incorrect Number Of Command Line Parameters\r\n");
  out_raw("\r\nCorrect Usage: TOLLDOOR [node dir]");
  out_raw("\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\n");
  runtime_exit(0);
}

}  // namespace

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
  // Every fault from here on is on the sysop's record, and every way out
  // closes the visit's sale.
  error_log.path = ERROR_LOG_FILE;
  runtime_end.closing = close_visit_at_exit;
  // The terminal goes raw first, so that even the usage error reaches a
  // terminal byte for byte as it would a pipe.
  plat_start();
  if (!choose_node_path(argc, argv)) usage_error();
  load_settings();
  load_screen_texts();
  load_session();
  main_menu();
}
