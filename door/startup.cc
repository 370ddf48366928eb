#include "door/startup.h"

#include <string>
#include <string_view>

#include "door/code_import.h"
#include "door/finish_sale.h"
#include "door/menu.h"
#include "door/settings.h"
#include "door/visit.h"
#include "door/visit_context.h"
#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"
#include "runtime/session.h"
#include "runtime/terminal_probe.h"
#include "store/list_import.h"
#include "store/sale_record.h"

namespace {

[[noreturn]] void usage_error(visit_runtime& rt) {
  out_raw_printf(rt, "\r\nTOLLDOOR - Release: %s\r\n", DOOR_VERSION);
  out_raw(rt, "\r\nFATAL ERROR #001 - Incorrect Number Of Command Line Parameters\r\n");
  out_raw(rt, "\r\nCorrect Usage: TOLLDOOR [--utf8 | --utf8=auto] [node dir]");
  out_raw(rt, "\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\n");
  log_error(rt,
            "Start-up failed: no node directory, neither as the argument nor in SBBSNODE "
            "(started in %s)",
            plat_full_path(".").c_str());
  end_visit(0);
}

constexpr std::string_view USAGE_TEXT =
    "Usage: tolldoor [--utf8 | --utf8=auto] [--] [NODE-DIRECTORY]\n"
    "       tolldoor --help | --version\n";
constexpr std::string_view HELP_TEXT =
    "\n"
    "The door the BBS host starts for the caller on one node: it sells access\n"
    "levels for the $10 and $25 codes of the ZUZI pay-per-call service.\n"
    "Start it with the door's directory as the current directory and the\n"
    "caller's connection as standard input and output.\n"
    "\n"
    "  NODE-DIRECTORY  the node's directory, which holds XTRN.DAT; without it\n"
    "                  the environment variable SBBSNODE names the directory\n"
    "  --utf8          the caller's terminal shows and sends UTF-8: the door's\n"
    "                  PC characters go out as UTF-8 and come in from it\n"
    "  --utf8=auto     ask an ANSI terminal at the start whether it does\n"
    "  --              ends the options: a node directory that begins with '-'\n"
    "  -h, --help      print this help and exit\n"
    "  -V, --version   print the version and exit\n"
    "\n"
    "Exit codes: 0 after a normal end, and after FATAL ERROR #001 (no node\n"
    "directory); 1 after a start-up failure (a file the door cannot open, or\n"
    "an XTRN.DAT that ends before a line the door reads), which the error log\n"
    "TOLLERR.LOG names with its full path; 2 after an unknown option.\n"
    "The manual page tolldoor(1) tells the rest.\n";

void write_stdout(std::string_view text) { plat_write(1, text.data(), text.size(), DISCARD_ERROR); }

// The argument after the start options, where the node directory or an
// option to answer stands; null when there is none, or when "--" put it
// beyond the options.
const char* after_start_options(int argc, const char* const* argv) {
  start_options options = take_start_options(argc, argv);
  if (options.ended || options.used + 1 >= argc) return nullptr;
  return argv[options.used + 1];
}

}  // namespace

bool answer_info_option(int argc, const char* const* argv) {
  const char* argument = after_start_options(argc, argv);
  if (!argument) return false;
  std::string_view option = argument;
  if (option == "--help" || option == "-h") {
    write_stdout(USAGE_TEXT);
    write_stdout(HELP_TEXT);
    return true;
  }
  if (option == "--version" || option == "-V") {
    write_stdout("tolldoor " + std::string(DOOR_VERSION) + "\n");
    return true;
  }
  return false;
}

bool refuse_unknown_option(int argc, const char* const* argv) {
  const char* argument = after_start_options(argc, argv);
  if (!argument || argument[0] != '-') return false;
  std::string text = "tolldoor: unknown option " + std::string(argument) + "\n";
  text += USAGE_TEXT;
  text += "Try 'tolldoor --help'.\n";
  plat_write(2, text.data(), text.size(), DISCARD_ERROR);
  return true;
}

start_options take_start_options(int argc, const char* const* argv) {
  start_options options = {0, false, false};
  for (; options.used + 1 < argc; ++options.used) {
    std::string_view argument = argv[options.used + 1];
    if (argument == "--utf8") {
      options.utf8 = true;
      options.utf8_auto = false;
    } else if (argument == "--utf8=auto") {
      options.utf8 = false;
      options.utf8_auto = true;
    } else if (argument == "--") {
      ++options.used;
      options.ended = true;
      break;
    } else {
      break;
    }
  }
  return options;
}

bool choose_node_path(session_info& session, int argc, const char* const* argv) {
  // An empty argument or variable names no directory: completed with a
  // separator it would be the root directory.
  std::string directory = argc > 1 ? argv[1] : "";
  if (directory.empty()) directory = plat_getenv("SBBSNODE");
  if (directory.empty()) return false;
  if (directory.back() != '/' && directory.back() != '\\') directory += '/';
  session.node_path = directory;
  return true;
}

void finish_left_work(visit_runtime& rt, uint32_t patience_ms) {
  const record_recovery recoveries[] = {SALE_RECOVERY, IMPORT_RECOVERY};
  finish_left_records(rt, recoveries, patience_ms);
}

int door_start(int argc, const char* const* argv) {
  // Before anything else, so that neither the terminal nor any file is
  // touched.
  if (answer_info_option(argc, argv)) return 0;
  if (refuse_unknown_option(argc, argv)) return 2;
  // The visit: the runtime and the door's own state, as a new visit finds
  // them.
  visit_context context{};
  plat_memory_lent files(context.files);
  // Every fault from here on is on the sysop's record, and every way out
  // closes the visit's sale.
  context.error_log.path = ERROR_LOG_FILE;
  // The one place where the visit's end is caught: everything below has
  // let go of what it held by the time the closing runs.
  try {
    // The terminal goes raw first, so that even the usage error reaches a
    // terminal byte for byte as it would a pipe.
    plat_start();
    start_options options = take_start_options(argc, argv);
    context.session.utf8_terminal = options.utf8;
    if (!choose_node_path(context.session, argc - options.used, argv + options.used))
      usage_error(context);
    load_settings(context, context.settings);
    load_screen_texts(context, context.texts);
    load_session(context);
    // A sale or an import that a door or the sysop's tool left half done
    // when it died is finished before this visit can touch the same codes.
    finish_left_work(context);
    // Only an ANSI terminal can answer the probe; any other stays as it was.
    if (options.utf8_auto && ansi_terminal(context.session))
      context.session.utf8_terminal = probe_utf8_terminal(context);
    main_menu(context);
  } catch (const visit_end& end) {
    return runtime_finish(context, end.exit_code, [&context] { close_visit(context, false); });
  }
}
