// tolldoor-codes: the sysop's daily work on the door's files from the
// command line, safe while doors run on every node (it takes the same
// locks as the door, through the door's own code):
//
//   tolldoor-codes [-C DIR] import --price 10|25 FILE...
//   tolldoor-codes [-C DIR] add --price 10|25 CODE
//   tolldoor-codes [-C DIR] count [--price 10|25]
//   tolldoor-codes [-C DIR] list --price 10|25
//   tolldoor-codes [-C DIR] totals
//   tolldoor-codes [-C DIR] check [NODE_DIR...]
//   tolldoor-codes [-C DIR] report [--by month|week|day] [--since DATE] [--until DATE]
//                                  [--ascii | --csv | --json]
//
// It works in the door's directory: the current one, or DIR.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "codes/check.h"
#include "codes/commands.h"
#include "codes/report.h"
#include "door/settings.h"
#include "door/startup.h"
#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"
#include "runtime/session.h"

namespace {

constexpr std::string_view USAGE_TEXT =
    "Usage: tolldoor-codes [-C DIR] COMMAND [--price 10|25] [ARGUMENT...]\n"
    "       tolldoor-codes --help | --version\n";
constexpr std::string_view HELP_HEAD =
    "\n"
    "Looks after the code lists of the TOLLDOOR door and adds up its revenue\n"
    "log, in the door's directory, while doors run on any node.\n"
    "\n"
    "Commands:\n";
constexpr std::string_view HELP_TAIL =
    "\n"
    "Options:\n"
    "  -C DIR, --dir=DIR  work in the door's directory DIR, not the current one\n"
    "  -p N, --price=N    the $10 (N = 10) or the $25 (N = 25) list\n"
    "                     (a value may also follow at once: -p10, -C/bbs/door)\n"
    "  -h, --help         print this help and exit\n"
    "  -V, --version      print the version and exit\n"
    "\n"
    "Exit codes: 0 done, 1 refused or failed (the message on standard error\n"
    "names the file and the reason; what failed changed nothing) or, for\n"
    "check, problems found, 2 usage.\n"
    "The manual page tolldoor-codes(1) tells the rest.\n";

struct tool_command;

struct request {
  std::string directory;
  const tool_command* command = nullptr;  // the row of the command named
  std::string command_name;               // as given, for the usage errors
  const code_list* list = nullptr;        // from --price
  std::vector<std::string> operands;
  report_options report;  // report's own options, from the operands
};

[[noreturn]] void usage_error(visit_runtime& rt, const std::string& text) {
  tool_error(rt, text);
  std::fwrite(USAGE_TEXT.data(), 1, USAGE_TEXT.size(), stderr);
  std::fputs("Try 'tolldoor-codes --help'.\n", stderr);
  end_visit(TOOL_USAGE);
}

const code_list* list_of_price(visit_runtime& rt, std::string_view price) {
  if (price == "10") return &code_list_10;
  if (price == "25") return &code_list_25;
  usage_error(rt, "the price is 10 or 25, not \"" + std::string(price) + "\"");
}

int run_import(visit_runtime& rt, const request& r) { return tool_import(rt, *r.list, r.operands); }
int run_add(visit_runtime& rt, const request& r) { return tool_add(rt, *r.list, r.operands[0]); }
int run_count(visit_runtime& rt, const request& r) {
  if (r.list) return tool_count(rt, {r.list});
  return tool_count(rt, {&code_list_10, &code_list_25});
}
int run_list(visit_runtime& rt, const request& r) { return tool_list(rt, *r.list); }
int run_totals(visit_runtime& rt, const request&) { return tool_totals(rt); }
int run_check(visit_runtime& rt, const request& r) { return tool_check(rt, r.operands); }
int run_report(visit_runtime& rt, const request& r) { return tool_report(rt, r.report); }

bool read_report_options(request& r, std::string& why) {
  return parse_report_options(r.operands, r.report, why);
}

enum price_rule {
  PRICE_NEEDED,    // works on one list, named by --price
  PRICE_OPTIONAL,  // one list or, without --price, both
  PRICE_REFUSED,   // works on no list
};

constexpr int ANY_NUMBER = -1;

// One row per command: --help prints the rows' help in order, the check
// reads the price rule and the arguments, the run calls the function.
struct tool_command {
  std::string_view name;
  std::string_view help;  // its lines in --help, each ending in a newline
  price_rule price;
  int least_operands;
  int most_operands;       // or ANY_NUMBER
  std::string_view needs;  // what "NAME needs ..." says when the count is wrong
  // Reads the command's own options from the operands (then every operand
  // after the command is its own, dashes and all), or null.
  bool (*own_options)(request& r, std::string& why);
  int (*run)(visit_runtime& rt, const request& r);
  // Changes nothing: runs in any directory and leaves alone what a dead
  // door left in flight.
  bool changes_nothing;
};

constexpr tool_command COMMANDS[] = {
    {"import",
     "  import --price 10|25 FILE...  append each subscription ID file to the\n"
     "                                list, each whole or not at all, and delete it\n",
     PRICE_NEEDED, 1, ANY_NUMBER, "the ID files", nullptr, run_import, false},
    {"add",
     "  add --price 10|25 CODE        put one code of seven characters first in\n"
     "                                the list\n",
     PRICE_NEEDED, 1, 1, "one code", nullptr, run_add, false},
    {"count", "  count [--price 10|25]         print \"10 N\" and \"25 N\": the codes left\n",
     PRICE_OPTIONAL, 0, 0, "", nullptr, run_count, false},
    {"list", "  list --price 10|25            print the list, one line each\n", PRICE_NEEDED, 0, 0,
     "", nullptr, run_list, false},
    {"totals",
     "  totals                        print \"sales N\" and \"money D.CC\" of the\n"
     "                                revenue log named in TOLLDOOR.CFG\n",
     PRICE_REFUSED, 0, 0, "", nullptr, run_totals, false},
    {"check",
     "  check [NODE_DIR...]           test the door's files and each node directory's\n"
     "                                host files: a line per problem, then \"ok\" or\n"
     "                                the count; changes nothing\n",
     PRICE_REFUSED, 0, ANY_NUMBER, "", nullptr, run_check, true},
    {"report",
     "  report [--by month|week|day] [--since DATE] [--until DATE]\n"
     "         [--ascii | --csv | --json]\n"
     "                                the log's sales and money by period and\n"
     "                                price, and when each list runs out\n",
     PRICE_REFUSED, 0, ANY_NUMBER, "", read_report_options, run_report, false},
};

const tool_command* command_named(std::string_view name) {
  for (const tool_command& command : COMMANDS)
    if (name == command.name) return &command;
  return nullptr;
}

// The value of an option as getopt takes it: "--name VALUE",
// "--name=VALUE", "-n VALUE" or "-nVALUE"; false when `argv[i]` is not that
// option. A value that is the next argument is taken whatever it begins
// with.
bool option_value(visit_runtime& rt, std::string_view shorter, std::string_view longer, int argc,
                  char** argv, int& i, std::string& value) {
  std::string_view arg = argv[i];
  if (arg.size() > longer.size() && arg.substr(0, longer.size()) == longer &&
      arg[longer.size()] == '=') {
    value = arg.substr(longer.size() + 1);
    return true;
  }
  if (arg.size() > shorter.size() && arg.substr(0, shorter.size()) == shorter) {
    value = arg.substr(shorter.size());
    return true;
  }
  if (arg != shorter && arg != longer) return false;
  if (i + 1 >= argc) usage_error(rt, std::string(arg) + " needs a value");
  value = argv[++i];
  return true;
}

request parse(visit_runtime& rt, int argc, char** argv) {
  request r;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && option_value(rt, "-C", "--dir", argc, argv, i, value)) {
      r.directory = value;
    } else if (!options_end && option_value(rt, "-p", "--price", argc, argv, i, value)) {
      r.list = list_of_price(rt, value);
    } else if (!options_end && r.command && r.command->own_options) {
      r.operands.emplace_back(arg);
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      usage_error(rt, "unknown option " + std::string(arg));
    } else if (r.command_name.empty()) {
      r.command_name = arg;
      r.command = command_named(arg);
    } else {
      r.operands.emplace_back(arg);
    }
  }
  return r;
}

// Checks what the command needs; ends with the usage error otherwise.
void check(visit_runtime& rt, request& r) {
  if (r.command_name.empty()) usage_error(rt, "no command given");
  if (!r.command) usage_error(rt, "unknown command " + r.command_name);
  const tool_command& c = *r.command;
  if (c.price == PRICE_NEEDED && !r.list)
    usage_error(rt, r.command_name + " needs --price 10 or --price 25");
  if (c.price == PRICE_REFUSED && r.list) usage_error(rt, r.command_name + " takes no --price");
  std::string why;
  if (c.own_options && !c.own_options(r, why)) usage_error(rt, why);
  const int given = int(r.operands.size());
  if (c.most_operands == 0 && given > 0)
    usage_error(rt, r.command_name + " takes no " + r.operands[0]);
  if (given < c.least_operands || (c.most_operands != ANY_NUMBER && given > c.most_operands))
    usage_error(rt, r.command_name + " needs " + std::string(c.needs));
}

// A wait for a list's lock that lasts more than a moment is told on
// standard error, without the terminal's carriage returns.
bool notices_to_stderr(const uint8_t* data, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i)
    if (data[i] != '\r') text += char(data[i]);
  std::fputs(text.c_str(), stderr);
  return true;
}

// --help or --version anywhere among the options is answered before
// anything else is looked at.
bool answer_info_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") {
      std::fwrite(USAGE_TEXT.data(), 1, USAGE_TEXT.size(), stdout);
      std::fwrite(HELP_HEAD.data(), 1, HELP_HEAD.size(), stdout);
      for (const tool_command& command : COMMANDS)
        std::fwrite(command.help.data(), 1, command.help.size(), stdout);
      std::fwrite(HELP_TAIL.data(), 1, HELP_TAIL.size(), stdout);
      return true;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("tolldoor-codes %s\n", DOOR_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (answer_info_option(argc, argv)) return TOOL_DONE;
  // The runtime's state for the command (its output, its error log), and
  // what the file functions remember while it runs.
  visit_runtime rt;
  plat_memory files;
  plat_memory_lent lent(files);
  // The one place where an end met on the way (a usage error) is caught,
  // once everything below has let go of what it held; the tool has no
  // closing to run.
  try {
    request r = parse(rt, argc, argv);
    check(rt, r);
    platform.output_sink = notices_to_stderr;
    plat_error moved = r.directory.empty() ? PLAT_OK : plat_chdir(r.directory);
    if (moved != PLAT_OK) {
      tool_error(rt, r.directory + ": " + plat_error_reason(moved));
      return TOOL_FAILED;
    }
    // Run anywhere else, the commands would make empty lists there and
    // import ID files into them (deleting the files): nothing is touched
    // in a directory that is not the door's. The check changes nothing and
    // tells a missing TOLLDOOR.CFG as one of its problems.
    if (!r.command->changes_nothing && plat_names_like(".", SETTINGS_FILE).empty()) {
      tool_error(rt,
                 plat_current_directory() + ": no " + SETTINGS_FILE +
                     " here, so not the door's directory; run the command there or name it with -C "
                     "DIR");
      return TOOL_FAILED;
    }
    // What a door or an earlier command left half done is finished first,
    // and told in the door's error log; the check changes nothing.
    if (!r.command->changes_nothing) {
      rt.error_log.path = ERROR_LOG_FILE;
      finish_left_work(rt);
      rt.error_log.path.clear();
    }
    const int exit_code = r.command->run(rt, r);
    out_flush(rt);  // the end of a lock notice
    return exit_code;
  } catch (const visit_end& end) {
    return runtime_finish(rt, end.exit_code, {});
  }
}
