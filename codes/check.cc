#include "codes/check.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codes/commands.h"
#include "store/code_list.h"
#include "door/level_choice.h"
#include "store/pending_record.h"
#include "door/settings.h"
#include "door/startup.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/session_state.h"
#include "runtime/text_file.h"

namespace {

// The problems found so far; each is printed as one line the moment it is
// found: "WHERE: WHAT; WHAT TO DO".
struct check_state {
  int problems = 0;
  door_settings settings{};  // TOLLDOOR.CFG as the door reads it: the logs' paths
};

void problem(check_state& check, const std::string& where, const std::string& what,
             const std::string& fix) {
  std::string line = where + ": " + what + "; " + fix + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  ++check.problems;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string ids(uint32_t owner, uint32_t group) {
  return std::to_string(owner) + ":" + std::to_string(group);
}

// "lines 3, 9, 12" (at most five named, then how many more), followed by
// the verb that fits: `one` after a single line, `more` after several.
std::string line_list(const std::vector<long>& lines, const char* one = "", const char* more = "") {
  std::string out = lines.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < lines.size() && i < 5; ++i)
    out += (i ? ", " : "") + std::to_string(lines[i]);
  if (lines.size() > 5) out += " and " + std::to_string(lines.size() - 5) + " more";
  return out + (lines.size() == 1 ? one : more);
}

// "1 node record", "3 node records".
std::string counted(int64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// ---- Who may write what ------------------------------------------------------

// The doors run as one user and replace, lock and append to their files:
// each one they write must be writable by the user running the check (run
// it as the doors' user) and belong to the directory's owner (run as root,
// it finds files root made that the doors' user cannot use).
void check_written_file(check_state& check, const plat_file_facts& dir, const std::string& name) {
  plat_file_facts file = plat_facts_of(name);
  if (!file.exists) return;
  if (!file.regular) {
    problem(check, name, "is not a plain file", "remove it; the doors make the file they need");
    return;
  }
  if (!file.writable)
    problem(check, name,
            "not writable by user " + std::to_string(plat_user_id()) + " (owner " +
                ids(file.owner, file.group) + ")",
            "run the check as the user the doors run as, and give the file to that user: "
            "chown --reference=. " +
                name);
  else if (file.owner != dir.owner || file.group != dir.group)
    problem(check, name,
            "owned by " + ids(file.owner, file.group) + ", the door's directory by " +
                ids(dir.owner, dir.group),
            "give it to the doors' user: chown --reference=. " + name);
}

// The directory of a path as written ("." for a bare name).
std::string directory_part(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A log named in TOLLDOOR.CFG: the file when it is there, else the
// directory it is to be made in.
void check_log(check_state& check, const plat_file_facts& dir, const std::string& path) {
  if (path.empty()) return;  // the settings' own check names it
  plat_file_facts log = plat_facts_of(path);
  if (log.exists && !log.regular && !log.directory && log.writable)
    return;  // a device such as /dev/null, which takes the lines and keeps none
  if (log.exists) {
    check_written_file(check, dir, path);
    return;
  }
  std::string where = directory_part(path);
  if (where == ".") return;  // the door's directory, checked already
  plat_file_facts parent = plat_facts_of(where);
  if (!parent.directory || !parent.writable)
    problem(check, path,
            "cannot be made: its directory " + where +
                (parent.directory ? " is not writable by user " + std::to_string(plat_user_id())
                                  : " is missing"),
            "make the directory, writable by the doors' user, or name another path in "
            "TOLLDOOR.CFG");
}

void check_permissions(check_state& check) {
  plat_file_facts dir = plat_facts_of(".");
  if (!dir.writable)
    problem(check, plat_full_path("."),
            "the door's directory is not writable by user " + std::to_string(plat_user_id()),
            "the doors make and rename their files in it: run the check as the doors' user, "
            "and give it to that user (chown USER: " +
                plat_full_path(".") + ")");
  std::vector<std::string> names = {SETTINGS_FILE, ERROR_LOG_FILE};
  for (const code_list* list : {&code_list_10, &code_list_25}) {
    for (const char* name : {list->list_file, list->backup_file, list->lock_file})
      names.push_back(name);
    for (const std::string& left : plat_find_unique_files(list->temp_file)) names.push_back(left);
  }
  for (const std::string& record : plat_find_unique_files(PENDING_RECORD_BASE))
    names.push_back(record);
  for (const std::string& name : names) check_written_file(check, dir, name);
  check_log(check, dir, check.settings.revenue_log_path);
  check_log(check, dir, check.settings.bad_code_log_path);
}

// ---- A volume shared between machines -------------------------------------------

void check_shared_volume(check_state& check) {
  if (!plat_directory_caches_stale(SETTINGS_FILE)) return;
  problem(check, plat_full_path("."),
          "on a shared volume whose clients keep caches of it: the doors refuse every sale there",
          "turn the caches off " + stale_caches_commands(SETTINGS_FILE));
}

// A drop file in the door's own directory: the host's entry is set to
// write it to the start-up directory, where the door never looks (and the
// host then reads MODUSER.DAT from there, never the one the door wrote).
void check_stray_drop_file(check_state& check) {
  if (!plat_file_exists("XTRN.DAT")) return;
  problem(check, "XTRN.DAT",
          "a drop file in the door's directory: the host's entry writes it to the start-up "
          "directory, where the door never reads it",
          "set the entry to write the drop file to the node directory, and delete this one");
}

// ---- Files of one value a line ----------------------------------------------------

// A settings file's values as the door reads them, with the first line too
// long for one read (its rest is read as the next value).
struct value_file {
  bool opened = false;
  plat_error error;
  std::vector<std::string> values;  // values[0] is line 1, trimmed
  long long_line = 0;               // the first line over 79 characters; 0 when none
};

value_file read_value_file(const char* name) {
  value_file file;
  text_reader reader;
  if (!text_open(reader, name, &file.error)) return file;
  file.opened = true;
  std::string line;
  while (read_value_line(reader, line)) {
    if (line.size() >= VALUE_LINE_LIMIT && line.back() != '\n' && file.long_line == 0)
      file.long_line = long(file.values.size()) + 1;
    file.values.emplace_back(trimmed_line(line));
  }
  return file;
}

// The door's own reading of a file it cannot open.
bool opened_or_told(check_state& check, const char* name, const value_file& file) {
  if (file.opened) return true;
  problem(check, name, std::string(plat_error_reason(file.error)) + ": the door cannot start",
          "copy it from the ready door directory (share/tolldoor/door of the install)");
  return false;
}

void check_long_line(check_state& check, const char* name, const value_file& file) {
  if (file.long_line)
    problem(check, name + std::string(" line ") + std::to_string(file.long_line),
            "longer than 79 characters: its rest is read as the next line",
            "shorten it (a remark after a TAB counts too)");
}

bool is_integer(const std::string& value) {
  size_t at = value.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  if (value[at] == '-' || value[at] == '+') ++at;
  if (at == value.size()) return false;
  for (; at < value.size(); ++at)
    if (value[at] < '0' || value[at] > '9') return false;
  return true;
}

bool is_percent(const std::string& value) {
  char* end = nullptr;
  float percent = std::strtof(value.c_str(), &end);
  return !value.empty() && end && *end == '\0' && percent >= 0 && percent <= 100;
}

void check_settings_file(check_state& check) {
  const char* name = SETTINGS_FILE;
  value_file file = read_value_file(name);
  if (!opened_or_told(check, name, file)) return;
  check_long_line(check, name, file);
  const std::vector<std::string>& v = file.values;
  // Line 9 is needed only when line 8 switches extension on.
  const size_t wanted = v.size() >= 8 && v[7] != "1" ? 8 : 9;
  if (v.size() < wanted) {
    problem(check, name,
            "ends after line " + std::to_string(v.size()) + " of the " + std::to_string(wanted) +
                " it must hold",
            "add the missing lines (tolldoor(1) and the README list them)");
  }
  auto line = [&](size_t n) { return std::string(name) + " line " + std::to_string(n); };
  const struct {
    size_t line;
    const char* fix;
  } integers[] = {{1, "write 1 to offer the $10 codes, 0 not to"},
                  {2, "write 1 to offer the $25 codes, 0 not to"},
                  {8, "write 1 to extend unexpired subscriptions, 0 not to"},
                  {9, "write the highest level the extension is for, such as 50"}};
  for (const auto& n : integers)
    if (n.line <= v.size() && !is_integer(v[n.line - 1]))
      problem(check, line(n.line), quoted(v[n.line - 1]) + " is no number (the door reads 0)",
              n.fix);
  for (size_t n : {3, 4})
    if (n <= v.size() && !is_percent(v[n - 1]))
      problem(check, line(n), quoted(v[n - 1]) + " is no percentage from 0 to 100",
              "write the percent the ZUZI service keeps, such as 25");
  const struct {
    size_t line;
    const char* what;
  } paths[] = {{5, "revenue log"}, {6, "information file"}, {7, "bad-code log"}};
  for (const auto& p : paths)
    if (p.line <= v.size() && v[p.line - 1].empty())
      problem(check, line(p.line), std::string("names no ") + p.what,
              std::string("write the path of the ") + p.what);
  if (v.size() >= 6 && !v[5].empty() && !plat_file_exists(v[5]))
    problem(check, line(6),
            "the information file " + v[5] + " is missing (menu key I shows \"File not Found\")",
            "write it, or name the right file");
}

void check_screen_texts(check_state& check) {
  const char* name = SCREEN_TEXTS_FILE;
  value_file file = read_value_file(name);
  if (!opened_or_told(check, name, file)) return;
  check_long_line(check, name, file);
  if (file.values.size() < 7)
    problem(check, name,
            "ends after line " + std::to_string(file.values.size()) + " of the 7 it must hold",
            "add the missing screen texts (the README lists them)");
}

// ---- The level files --------------------------------------------------------------

void check_level_file(check_state& check, const code_list& list) {
  level_table table = read_level_table(list.level_file);
  if (table.problem == LEVELS_OK) return;
  if (table.problem == LEVELS_WRAPPING) {
    // Named by the file's own line, which is where the sysop edits it:
    // lines 3, 4 and 11 of a level's twelve are MODUSER.DAT lines 1, 2 and 9.
    const level_entry& e = table.entry[table.wrapping_entry];
    const struct {
      int moduser_line;
      int entry_line;
      const char* what;
      const std::string* text;
    } numbers[] = {{1, 3, "credits", &e.mod_line_1},
                   {2, 4, "security level", &e.mod_line_2},
                   {9, 11, "minutes", &e.mod_line_9}};
    for (const auto& n : numbers) {
      if (n.moduser_line != table.wrapping_line) continue;
      const long file_line = 1 + long(table.wrapping_entry - 1) * 12 + n.entry_line;
      problem(check, std::string(list.level_file) + " line " + std::to_string(file_line),
              "level " + std::to_string(table.wrapping_entry) + "'s " + n.what +
                  " (MODUSER.DAT line " + std::to_string(n.moduser_line) + ") " + *n.text +
                  " is outside -2147483648..2147483647, which today's host wraps; the door "
                  "sells no level from here on",
              "write a number within that range");
    }
    return;
  }
  std::string what = level_file_fault(table, list.level_file);
  if (table.problem == LEVELS_UNREADABLE)
    what += ": " + std::string(plat_error_reason(table.error));
  const char* fix = "";
  switch (table.problem) {
    case LEVELS_MISSING:
    case LEVELS_UNREADABLE:
      fix =
          "the door refuses every code of this price: write it, or copy it from the ready "
          "door directory";
      break;
    case LEVELS_NONE:
      fix = "write the number of levels on line 1, then twelve lines a level";
      break;
    case LEVELS_SHORT: fix = "each level takes twelve lines after line 1 (see the README)"; break;
    case LEVELS_TOO_MANY: fix = "only the first 19 are offered: remove the others"; break;
    case LEVELS_WRAPPING:
    case LEVELS_OK: break;
  }
  problem(check, list.level_file, what, fix);
}

// ---- The code lists ----------------------------------------------------------------

// How many codes listed twice (or in both lists) are named one a line;
// the rest are counted on one line, so that an ID file imported twice
// does not bury the other problems.
constexpr int CODES_NAMED = 10;

// Where each code stands in a list: its lines, upper-cased as a caller's
// code is matched.
using code_lines = std::map<std::string, std::vector<long>>;

code_lines check_list(check_state& check, const code_list& list) {
  code_lines codes;
  const char* name = list.list_file;
  std::string bytes;
  plat_error error = read_code_list(name, bytes);
  if (error == PLAT_NOT_FOUND) {
    problem(check, name, "missing: callers are refused the " + std::string(list.name) + " codes",
            "make it, empty (touch " + std::string(name) +
                ") or with codes (tolldoor-codes import --price " +
                std::to_string(int(list.price)) + " FILE)");
    return codes;
  }
  if (error != PLAT_OK) {
    problem(check, name, plat_error_reason(error),
            "the door refuses every code of this price until it can read the list");
    return codes;
  }
  // The line ends as the door's reader takes them: CRs are dropped, so a
  // CR alone joins two lines into one, and nothing after a Ctrl-Z is read.
  std::vector<long> lone_cr;
  long line = 1, ctrl_z = 0;
  for (size_t i = 0; i < bytes.size() && !ctrl_z; ++i) {
    if (bytes[i] == TEXT_END) ctrl_z = line;
    if (bytes[i] == '\n') ++line;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\r' && bytes[i + 1] != '\n')
      lone_cr.push_back(line);
  }
  if (!lone_cr.empty())
    problem(check, name,
            line_list(lone_cr, " ends", " end") +
                " in a CR without an LF, which the door reads as one line with the next",
            "save it with LF or CR LF line ends");
  if (ctrl_z)
    problem(check, name,
            "line " + std::to_string(ctrl_z) +
                " holds a Ctrl-Z, an end mark after which no "
                "reader looks",
            "remove it");
  std::vector<long> not_codes;
  line = 1;
  each_list_piece(bytes, [&](const text_piece& piece) {
    std::string_view code = code_of_piece(piece.text);
    if (code.size() == CODE_LENGTH)
      codes[upper_case(code)].push_back(line);
    else
      not_codes.push_back(line);
    if (piece.line_end) ++line;
  });
  if (!not_codes.empty())
    problem(check, name,
            line_list(not_codes, " is not a code", " are not codes") +
                " of seven characters (counted as codes, never sold)",
            "remove them");
  int named = 0, more = 0;
  for (const auto& [code, lines] : codes) {
    if (lines.size() < 2) continue;
    if (named++ < CODES_NAMED)
      problem(check, name,
              "code " + code + " is listed " + std::to_string(lines.size()) + " times (" +
                  line_list(lines) + ")",
              "keep one line of it");
    else
      ++more;
  }
  if (more)
    problem(check, name, counted(more, "more code") + " listed more than once",
            "keep one line of each (tolldoor-codes list --price " +
                std::to_string(int(list.price)) + " | sort -f | uniq -di shows them)");
  return codes;
}

void check_lists(check_state& check) {
  code_lines codes_10 = check_list(check, code_list_10);
  code_lines codes_25 = check_list(check, code_list_25);
  int named = 0, more = 0;
  for (const auto& [code, lines] : codes_10) {
    auto also = codes_25.find(code);
    if (also == codes_25.end()) continue;
    if (named++ >= CODES_NAMED) {
      ++more;
      continue;
    }
    problem(check, code_list_10.list_file,
            "code " + code + " (" + line_list(lines) + ") is in " + code_list_25.list_file +
                " too (" + line_list(also->second) + "): it can be sold at both prices",
            "remove it from the list of the wrong price");
  }
  if (more)
    problem(check, code_list_10.list_file,
            counted(more, "more code") + " in " + code_list_25.list_file + " too",
            "remove each from the list of the wrong price");
}

// ---- A node directory ------------------------------------------------------------

// " (the directory of line 5 of XTRN.DAT)".
std::string from_drop_line(const session_info& session, int line) {
  return " (the directory of line " + std::to_string(line) + " of " + drop_file_path(session) + ")";
}

void check_node_file(visit_runtime& rt, check_state& check) {
  const std::string path = rt.session.control_path + "NODE.DAB";
  plat_file_facts file = plat_facts_of(path);
  if (!file.regular) {
    problem(check, path + from_drop_line(rt.session, DROP_LINE_CONTROL_DIR),
            file.exists ? "is not a plain file" : "missing",
            "line 5 must name the host's control directory, which holds NODE.DAB");
    return;
  }
  if (!file.writable)
    problem(check, path, "not writable by user " + std::to_string(plat_user_id()),
            "the door sets the nodes' message flags in it: let the doors' user write it");
  const int64_t records = file.size / 15;
  if (file.size % 15 != 0)
    problem(check, path, std::to_string(file.size) + " bytes, not whole records of 15 bytes",
            "it must be the host's node file");
  if (records < rt.session.node_number)
    problem(check, path,
            "holds " + counted(records, "node record") + ", none for node " +
                std::to_string(rt.session.node_number) + " (line 8 of " +
                drop_file_path(rt.session) + ")",
            "let the host make a record for every node");
  else if (records < rt.session.node_count)
    problem(check, path,
            "holds " + counted(records, "node record") + ", fewer than the " +
                std::to_string(rt.session.node_count) + " nodes of line 7 of " +
                drop_file_path(rt.session),
            "let the host make a record for every node");
}

void check_names_file(visit_runtime& rt, check_state& check) {
  const std::string path = rt.session.data_path + USER_NAMES_FILE;
  std::string bytes;
  plat_error error = read_whole_file(path, bytes);
  if (error != PLAT_OK) {
    problem(check, path + from_drop_line(rt.session, DROP_LINE_DATA_DIR), plat_error_reason(error),
            "line 6 must name the host's data directory, which holds USER/NAME.DAT");
    return;
  }
  if (bytes.empty()) return;  // no users yet: nothing to read wrong
  // The door takes 25-character names when byte 26 is a CR, else 30; each
  // record is the name and CR LF.
  const size_t width = bytes.size() >= 26 && bytes[25] == '\r' ? 25 : 30;
  const size_t record = width + 2;
  bool whole = bytes.size() % record == 0;
  for (size_t at = 0; whole && at + record <= bytes.size(); at += record)
    whole = bytes[at + width] == '\r' && bytes[at + width + 1] == '\n';
  if (!whole)
    problem(check, path,
            "not records of " + std::to_string(width) +
                " name bytes and CR LF, as the door reads its first record",
            "it must be the host's user-name file (records of 25 name bytes and CR LF)");
}

void check_messages_directory(const session_info& session, check_state& check) {
  const std::string path = session.data_path + "msgs";
  plat_file_facts dir = plat_facts_of(path);
  if (dir.exists && !dir.directory) {
    problem(check, path, "is not a directory", "the host keeps its telegrams in it: remove it");
  } else if (dir.exists && !dir.writable) {
    problem(check, path, "not writable by user " + std::to_string(plat_user_id()),
            "the door writes the sysop's telegrams and node messages there: let the doors' "
            "user write it");
  } else if (!dir.exists && !plat_facts_of(session.data_path).writable) {
    problem(check, path, "missing, and the data directory is not writable to make it",
            "make it, writable by the doors' user");
  }
}

void check_node(visit_runtime& rt, check_state& check, const std::string& node_dir) {
  if (node_dir.empty()) {
    problem(check, "\"\"", "names no node directory",
            "give the node directory as the host's command line gives it to the door");
    return;
  }
  rt.session = session_info{};
  rt.session.node_path = node_dir;
  if (node_dir.back() != '/' && node_dir.back() != '\\') rt.session.node_path += '/';
  drop_file_outcome drop_file = read_drop_file(rt);
  if (drop_file.error != PLAT_OK) {
    problem(check, drop_file_path(rt.session), plat_error_reason(drop_file.error),
            "the host writes it when it starts the door: give the door the node directory, with "
            "the drop file XTRN.DAT in it (not in the start-up or a temporary directory)");
    return;
  }
  if (drop_file.missing_line) {
    problem(check, drop_file_path(rt.session), drop_file_short_text(drop_file.missing_line),
            "let the host write the whole drop file XTRN.DAT");
    return;
  }
  if (rt.session.node_number == 0 || rt.session.node_number > rt.session.node_count)
    problem(check, drop_file_path(rt.session) + " line 8",
            "node " + std::to_string(rt.session.node_number) + " is not one of the " +
                std::to_string(rt.session.node_count) + " nodes of line 7",
            "let the host write the drop file");
  // MODUSER.DAT is written beside its old self and renamed into place.
  if (!plat_facts_of(rt.session.node_path).writable)
    problem(check, node_dir, "not writable by user " + std::to_string(plat_user_id()),
            "the door writes MODUSER.DAT there for the host: let the doors' user write it");
  check_node_file(rt, check);
  check_names_file(rt, check);
  check_messages_directory(rt.session, check);
}

}  // namespace

int tool_check(visit_runtime& rt, const std::vector<std::string>& node_dirs) {
  check_state check;
  // The door's own reading of the settings gives the logs' paths.
  read_settings_file(check.settings, DISCARD_ERROR);
  check_shared_volume(check);
  check_permissions(check);
  check_stray_drop_file(check);
  check_settings_file(check);
  check_screen_texts(check);
  for (const code_list* list : {&code_list_10, &code_list_25}) check_level_file(check, *list);
  check_lists(check);
  for (const std::string& node_dir : node_dirs) check_node(rt, check, node_dir);
  if (check.problems == 0)
    std::puts("ok");
  else
    std::printf("%d problem%s\n", check.problems, check.problems == 1 ? "" : "s");
  return check.problems == 0 ? TOOL_DONE : TOOL_FAILED;
}
