#include "door/settings_editor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "door/settings.h"
#include "runtime/error_log.h"
#include "store/locked_file.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

namespace {

constexpr const char* CONFIG_FILE = "TOLLDOOR.CFG";
constexpr uint16_t PATH_MAXIMUM = 79;

const char* const OFFER_10_PROMPT =
    "\1h\1cDo you wish to support \1h\1y10 \1h\1cdollar code redemptions? "
    "\1h\1b[\1h\1y1 = Yes \1h\1b/ \1h\1y0 = No\1h\1b] \1h\1w: ";
const char* const OFFER_25_PROMPT =
    "\1h\1cDo you wish to support \1h\1y25 \1h\1cdollar code redemptions? "
    "\1h\1b[\1h\1y1 = Yes \1h\1b/ \1h\1y0 = No\1h\1b] \1h\1w: ";
const char* const PERCENT_10_PROMPT =
    "\1h\1cWhat percent does ZUZi take from each $10 call ? \1h\1b(Usually 25) \1h\1w: ";
const char* const PERCENT_25_PROMPT =
    "\1h\1cWhat percent does ZUZi take from each $25 call ? \1h\1b(Usually 25) \1h\1w: ";
const char* const LOG_PATH_PROMPT =
    "\1h\1cWhat do you wish the log file to be called ? \1h\1b(Complete Path) \1h\1w:\r\n";
const char* const INFO_PATH_PROMPT =
    "\1h\1cWhat do you wish the information file called ? \1h\1b(Complete Path) \1h\1w:\r\n";
const char* const BAD_LOG_PATH_PROMPT =
    "\1h\1cWhere do you want a log of bad codes users enter? \1h\1b(Complete Path) \1h\1w:\r\n";
const char* const EXTEND_PROMPT =
    "\1h\1cDo you wish to have TOLLDOOR extend a users subscription if the user has a \r\n"
    "subcription that isn't already expired? \1h\1b[\1h\1y1 = Yes \1h\1b/ \1h\1y0 = No\1h\1b] "
    "\1h\1w:";
const char* const EXTEND_LEVEL_PROMPT =
    "\1h\1cWhat level does the user have to be at (or less) before TOLLDOOR will\r\n"
    "allow them to extend their subscription? \1h\1w:";

// Asks a short answer in an empty input field; it goes to the file as typed
// and comes back converted to a number (no digits: 0).
int16_t ask_number(visit_runtime& rt, std::string& config, const char* prompt, uint16_t maximum) {
  char answer[81] = "";
  out_printf(rt, "%s", prompt);
  get_line(rt, answer, maximum, IN_FIELD);
  config += answer;
  config += "\r\n";
  return int16_t(parse_decimal(answer));
}

// Lets the sysop edit a path in place, starting from the one in use; the
// edited text is the new path.
void ask_path(visit_runtime& rt, std::string& config, const char* prompt, char (&path)[81]) {
  char answer[PATH_MAXIMUM + 1];
  std::snprintf(answer, sizeof answer, "%s", path);
  out_printf(rt, "%s", prompt);
  get_line(rt, answer, PATH_MAXIMUM, IN_EDIT);
  std::snprintf(path, sizeof path, "%s", answer);
  config += answer;
  config += "\r\n";
}

// A TOLLDOOR.CFG that exists but may not be written (a read-only file) is
// the sysop's decision; it is not replaced behind his back.
bool config_writable(plat_error* error) {
  file_descriptor config(plat_open(CONFIG_FILE, PLAT_WRITE, PLAT_DENY_NONE, error));
  return config.is_open() || *error == PLAT_NOT_FOUND;
}

// Writes the new file under a name of this process alone and renames it
// over TOLLDOOR.CFG. False, with the old file untouched, on any failure.
bool install_config(const session_info& session, const std::string& config, plat_error* error) {
  char base[32];
  std::snprintf(base, sizeof base, "TDCFG%03u.TMP", unsigned(session.node_number));
  plat_remove_unique_files(base);  // the node's own name: left by a door that was killed
  return replace_file(CONFIG_FILE, base, text_to_disk(config), error);
}

void report_not_written(visit_runtime& rt, const plat_error& error) {
  log_error(rt, "Settings not changed: %s cannot be written: %s", CONFIG_FILE,
            plat_error_reason(error));
  out_printf(rt, "\r\n\1h\1rCan Not Write %s - the settings were not changed.\r\n", CONFIG_FILE);
  pause_prompt(rt);
}

}  // namespace

void edit_settings(visit_runtime& rt, door_settings& settings) {
  if (!is_sysop(rt.session)) return;
  plat_error error;
  if (!config_writable(&error)) {
    report_not_written(rt, error);
    return;
  }
  std::string config;  // the new file's lines, each answer followed by "\r\n"
  door_settings next = settings;
  next.offer_10_codes = ask_number(rt, config, OFFER_10_PROMPT, 1);
  next.offer_25_codes = ask_number(rt, config, OFFER_25_PROMPT, 1);
  // The percentages are only written: the running door keeps the values it
  // read at start-up.
  ask_number(rt, config, PERCENT_10_PROMPT, 2);
  ask_number(rt, config, PERCENT_25_PROMPT, 2);
  ask_path(rt, config, LOG_PATH_PROMPT, next.revenue_log_path);
  ask_path(rt, config, INFO_PATH_PROMPT, next.info_file_path);
  ask_path(rt, config, BAD_LOG_PATH_PROMPT, next.bad_code_log_path);
  next.extend_unexpired = ask_number(rt, config, EXTEND_PROMPT, 1);
  if (next.extend_unexpired == 1)
    next.extend_level = ask_number(rt, config, EXTEND_LEVEL_PROMPT, 2);
  if (!install_config(rt.session, config, &error)) {
    report_not_written(rt, error);
    return;
  }
  settings = next;
}
