#include "door/level_choice.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "door/finish_sale.h"
#include "door/settings.h"
#include "door/visit_context.h"
#include "runtime/error_log.h"
#include "store/locked_file.h"
#include "runtime/interaction.h"
#include "runtime/node_records.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/text_file.h"

namespace {

constexpr int LINES_PER_ENTRY = 12;
constexpr int64_t SECONDS_PER_DAY = 86400;

int16_t number_of(const std::string& text) { return int16_t(parse_decimal(text.c_str())); }

bool read_entry(text_reader& reader, level_entry& e) {
  std::string* fields[LINES_PER_ENTRY] = {
      &e.level_title, &e.minimum_age, &e.mod_line_1, &e.mod_line_2, &e.mod_line_4, &e.mod_line_5,
      &e.mod_line_10, &e.mod_line_11, &e.mod_line_6, &e.mod_line_7, &e.mod_line_9, &e.access_days,
  };
  for (std::string* field : fields)
    if (!read_value(reader, *field)) return false;
  return true;
}

std::string moduser_path(const session_info& session) { return session.node_path + "MODUSER.DAT"; }

// Today's host reads each MODUSER.DAT line with its line end (CR CR LF) as
// at most 80 bytes: a longer line would be read as two and every line after
// it taken for the one before. So a level line keeps at most what fits.
constexpr size_t MODUSER_LINE_TEXT = 80 - 3;

// A level line as MODUSER.DAT carries it. The new security level (line 2)
// goes without leading blanks: today's host takes it only when it begins
// with a digit, and a leading blank adds nothing to the number.
std::string moduser_line(const std::string& line, bool security_level) {
  size_t from = security_level ? std::min(line.find_first_not_of(' '), line.size()) : 0;
  return line.substr(from, MODUSER_LINE_TEXT);
}

// The first of MODUSER.DAT lines 1, 2 and 9 of an entry whose number today's
// host would wrap, as the line is written; 0 when none.
int wrapping_line(const level_entry& e) {
  const std::pair<int, const std::string*> numbers[] = {{1, &e.mod_line_1},
                                                        {2, &e.mod_line_2},
                                                        {9, &e.mod_line_9}};
  int64_t value;
  for (const auto& [line, text] : numbers)
    if (!host_number(moduser_line(*text, line == 2), value)) return line;
  return 0;
}

// The level today's host sets from MODUSER.DAT line 2 as written: only a
// line that starts with a digit and holds a level below 90; -1 when it
// leaves the level as it is.
int host_level(std::string_view line) {
  int64_t value;
  if (line.empty() || line[0] < '0' || line[0] > '9' || !host_number(line, value)) return -1;
  return value < 90 ? int(value) : -1;
}

// Whether the level line of an entry would set a caller now at
// `security_level` lower: the line is then left empty.
bool lowers_level(const std::string& line, uint8_t security_level) {
  int level = host_level(moduser_line(line, true));
  return level >= 0 && level < security_level;
}

// Tells the caller and the sysop about a fault that touches the sale;
// `reason` (the system's, or empty) goes to the error log only.
void report_fault(visit_runtime& rt, const visit_state& sale, const std::string& problem,
                  const std::string& reason) {
  log_error(rt, "Code %s sold, but %s%s%s", sale.sold_code, problem.c_str(),
            reason.empty() ? "" : ": ", reason.c_str());
  out_printf_wrapped(rt, "\r\n\1h\1rSorry, %s.\r\nPlease contact the sysop about your code %s.\r\n",
                     problem.c_str(), sale.sold_code);
  char line[400];
  std::snprintf(line, sizeof line,
                "\1h\1rPROBLEM: \1h\1y%s \1n\1gredeemed ZUZI code \1h\1y%s\1n\1g, but %s.\1n\r\n",
                rt.session.caller_name, sale.sold_code, problem.c_str());
  plat_error error;
  if (!append_sysop_telegram(rt, line, TELEGRAM_LOCK_WAIT_MS, &error)) {
    log_error(rt, "Telegram about code %s not written to %s: %s", sale.sold_code,
              sysop_telegram_path(rt.session).c_str(), plat_error_reason(error));
    out_printf_wrapped(rt, "\r\n\1h\1rThe sysop could not be sent a telegram about it either.\r\n");
  }
}

// Whether a caller of `age` may buy the level: the list shows only those,
// and the prompt refuses the others.
bool open_at(const level_entry& entry, int16_t age) { return number_of(entry.minimum_age) <= age; }

void show_levels(visit_runtime& rt, const screen_texts& texts, const level_table& table,
                 int16_t age) {
  out_printf(rt, "\r\n%s\r\n\r\n", texts.level_list_title);
  for (int k = 1; k <= table.usable; ++k)
    if (open_at(table.entry[k], age))
      out_printf(rt, "\1h\1w%i\1y) \1n\1g%s\r\n", k, table.entry[k].level_title.c_str());
}

}  // namespace

std::string level_file_fault(const level_table& table, const char* file) {
  std::string name = file;
  switch (table.problem) {
    case LEVELS_MISSING: return "the level file " + name + " is missing";
    case LEVELS_UNREADABLE: return "the level file " + name + " cannot be read";
    case LEVELS_NONE: return "the level file " + name + " lists no levels";
    case LEVELS_SHORT:
      return "the level file " + name + " holds fewer lines than its count promises";
    case LEVELS_TOO_MANY: return "the level file " + name + " holds more than 19 levels";
    case LEVELS_WRAPPING:
      return "the level file " + name + ", entry " + std::to_string(table.wrapping_entry) +
             ", holds in its MODUSER.DAT line " + std::to_string(table.wrapping_line) +
             " a number outside -2147483648 to 2147483647, which the host would read wrong";
    case LEVELS_OK: break;
  }
  return "";
}

level_table read_level_table(const char* path) {
  level_table table;
  text_reader reader;
  plat_error opened = PLAT_OK;
  if (!text_open(reader, path, &opened)) {
    if (opened == PLAT_NOT_FOUND) {
      table.problem = LEVELS_MISSING;
    } else {
      table.problem = LEVELS_UNREADABLE;
      table.error = opened;
    }
    return table;
  }
  std::string line;
  if (read_value(reader, line)) table.count = number_of(line);
  if (table.count <= 0) {
    table.problem = LEVELS_NONE;
    return table;
  }
  int wanted = std::min<int>(table.count, LEVEL_SLOTS - 1);
  for (int k = 1; k <= wanted; ++k) {
    if (!read_entry(reader, table.entry[k])) {
      table.problem = LEVELS_SHORT;
      return table;
    }
    int line = wrapping_line(table.entry[k]);
    if (line != 0) {
      table.problem = LEVELS_WRAPPING;
      table.wrapping_entry = int16_t(k);
      table.wrapping_line = line;
      return table;
    }
    table.usable = int16_t(k);
  }
  if (table.count > LEVEL_SLOTS - 1) table.problem = LEVELS_TOO_MANY;
  return table;
}

int16_t caller_age(const char* birth_date, const plat_local_time& today) {
  auto digit = [&](int i) { return birth_date[i] & 0x0F; };
  for (int i = 0; i < 8; ++i)
    if (birth_date[i] == 0) return 0;  // a short field: no year places
  // Today's host writes 01/01/00 for a user with no birth date stored. Read
  // as a date it would make him 26 in 2026 and open every level up to that
  // age; he counts as of no known age, like a caller without a date.
  if (std::string_view(birth_date, 8) == NO_BIRTH_DATE) return 0;
  if (birth_date[6] < '0' || birth_date[6] > '9' || birth_date[7] < '0' || birth_date[7] > '9')
    return 0;
  int month = digit(0) * 10 + digit(1);
  int day = digit(3) * 10 + digit(4);
  int yy = digit(6) * 10 + digit(7);
  int year = today.year - ((today.year % 100 - yy + 100) % 100);
  int age = today.year - year;
  if (today.month < month || (today.month == month && today.day < day)) --age;
  return int16_t(std::max(age, 0));
}

bool host_number(std::string_view line, int64_t& value) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
  bool negative = i < line.size() && line[i] == '-';
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
  constexpr int64_t LIMIT = int64_t(1) << 40;  // far past 32 bits, and no overflow below it
  value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    value = std::min(value * 10 + (line[i] - '0'), LIMIT);
  if (negative) value = -value;
  return value >= INT32_MIN && value <= INT32_MAX;
}

uint32_t new_expiry(int64_t now, uint32_t expiry_time, int64_t access_days,
                    int16_t extend_unexpired, int16_t extend_level, uint8_t security_level) {
  constexpr int64_t HOST_LATEST = 0x7fffffff;
  int64_t added = access_days * SECONDS_PER_DAY;
  int64_t base = now;
  if (int64_t(expiry_time) > now && extend_unexpired == 1 && security_level <= extend_level)
    base = int64_t(expiry_time);
  int64_t worked_out = std::clamp<int64_t>(base + added, 0, HOST_LATEST);
  return uint32_t(std::max(worked_out, int64_t(expiry_time)));
}

std::string moduser_bytes(const level_entry& e, uint32_t expiry, uint8_t security_level) {
  // Today's host reads the expiry line with its line end, and its reader
  // takes every byte but a blank (and the end) as one more digit, the CRs
  // and the LF included; a blank right after the digits ends the number
  // there. The host of old takes the first eight characters, which reads
  // the same.
  char hex[12];
  std::snprintf(hex, sizeof hex, "%lx ", static_cast<unsigned long>(expiry));
  const std::string* lines[] = {&e.mod_line_1, &e.mod_line_2,  nullptr,       &e.mod_line_4,
                                &e.mod_line_5, &e.mod_line_6,  &e.mod_line_7, nullptr,
                                &e.mod_line_9, &e.mod_line_10, &e.mod_line_11};
  std::string text;
  for (size_t i = 0; i < std::size(lines); ++i) {
    if (i > 0) text += "\r\n";
    if (i == 7)
      text += hex;
    else if (lines[i] && !(i == 1 && lowers_level(*lines[i], security_level)))
      text += moduser_line(*lines[i], i == 1);
  }
  return text_to_disk(text);
}

namespace {

// MODUSER.DAT for the entry under a temporary name in the node directory,
// written whole and flushed, and the name it goes to as spelled on disk in
// `target`; false, with nothing left behind, on failure.
bool prepare_moduser(visit_runtime& rt, const door_settings& settings, const level_entry& entry,
                     replacement_file& file, std::string& target, plat_error* error) {
  uint32_t expiry = new_expiry(platform.wall_seconds(), rt.session.expiry_time,
                               number_of(entry.access_days), settings.extend_unexpired,
                               settings.extend_level, rt.session.security_level);
  // Written whole under a new name and renamed into place: the host never
  // finds half a file, and a link put under the name is replaced, not
  // written through.
  std::string base = rt.session.node_path + "MODUSER.TMP";
  plat_remove_unique_files(base);  // the node's own directory: left by a door that was killed
  if (!replacement_write(file, base, moduser_bytes(entry, expiry, rt.session.security_level),
                         error))
    return false;
  // The target's spelling now, so that the rename follows the grant's mark
  // with no look-up between them; the temporary file's name is its own,
  // exact as made. The node directory's names were read just above.
  target = plat_name_to_make(moduser_path(rt.session));
  return true;
}

// The prepared file renamed into place as MODUSER.DAT and the node
// directory flushed; false, with no new MODUSER.DAT, on failure.
bool install_moduser(visit_runtime& rt, replacement_file& file, const std::string& target,
                     plat_error* error) {
  plat_error installed = replacement_install(file, target, PLAT_EXACT_NAME);
  // A file whose directory could not be flushed may vanish in a power cut
  // after the host was told of a grant: it goes, and nothing is granted.
  if (installed == PLAT_NOT_DURABLE) plat_unlink(moduser_path(rt.session));
  return installed == PLAT_OK || plat_fail(error, installed);
}

// Grants entry `k`: MODUSER.DAT written and flushed under its temporary
// name, the grant marked in the sale's record, then the file renamed into
// place. The mark is the commit of the sale, and it is made as late as it
// can be: only a door killed between it and the rename (the rename itself
// and the node directory's flush) leaves a sale that the next door logs
// though the host may not have seen the file. False, with the fault
// reported and the record's grant undone, when nothing new was granted.
bool grant_level(visit_context& v, const level_entry& entry, int16_t k, int16_t previous) {
  visit_state& sale = v.sale;
  auto fail = [&v, &sale](const std::string& reason) {
    sale.level_fault = true;
    report_fault(v, sale, "MODUSER.DAT could not be written", reason);
    return false;
  };
  // An earlier grant stands only while its MODUSER.DAT is still there.
  auto still_granted = [&v, previous] {
    return previous != 0 && plat_file_exists(moduser_path(v.session)) ? previous : int16_t(0);
  };
  replacement_file file;
  std::string target;
  plat_error error;
  if (!prepare_moduser(v, v.settings, entry, file, target, &error)) {
    // Nothing was marked and the earlier MODUSER.DAT, if any, is untouched.
    sale.chosen_level = still_granted();
    return fail(std::string(moduser_path(v.session)) + ": " + plat_error_reason(error));
  }
  if (!mark_grant(v, k, &error))
    return fail(std::string("the sale's record: ") + plat_error_reason(error));
  if (install_moduser(v, file, target, &error)) {
    // Today's host marks the record updated only on the first node where
    // the user is on line: a sysop on line on a lower node as well would
    // get the old expiry in his next drop file here, and a second sale in
    // this logon would lose the first one's days.
    flag_node(v, v.session.node_number, NODE_USER_UPDATED);
    return true;
  }
  std::string reason = std::string(moduser_path(v.session)) + ": " + plat_error_reason(error);
  sale.chosen_level = still_granted();
  if (sale.chosen_level == 0)
    mark_ungrant(sale);
  else
    mark_grant(v, sale.chosen_level, DISCARD_ERROR);
  return fail(reason);
}

}  // namespace

void choose_level(visit_context& v, const code_list& list, const level_table& table) {
  visit_state& sale = v.sale;
  const screen_texts& texts = v.texts;
  int16_t previous = sale.chosen_level;
  int16_t age = caller_age(v.session.birth_date, plat_localtime(platform.wall_seconds()));
  if (table.problem != LEVELS_OK) {
    report_fault(v, sale, level_file_fault(table, list.level_file),
                 table.problem == LEVELS_UNREADABLE ? plat_error_reason(table.error) : "");
    // The sysop's telegram now tells of a fault: until a level is granted
    // from what could be read, the visit counts as one that granted nothing,
    // so that a code put back at its end is told in the telegram too.
    sale.level_fault = true;
  }
  if (table.usable == 0) {
    pause_prompt(v);
    return;
  }
  // With no level open at his age no answer would pass the prompt: the
  // caller is told, and the visit, granting nothing, puts the code back.
  bool any_open = false;
  for (int k = 1; k <= table.usable; ++k)
    if (open_at(table.entry[k], age)) any_open = true;
  if (!any_open) {
    log_error(v, "Code %s accepted, but none of the levels in %s is open at the caller's age (%d)",
              sale.sold_code, list.level_file, int(age));
    out_printf_wrapped(
        v, "\r\n\1h\1rNone of these levels is open at your age; your code was not used.\r\n");
    sale.level_fault = true;
    pause_prompt(v);
    return;
  }
  for (;;) {
    show_levels(v, texts, table, age);
    out_printf(v, "\r\n%s", texts.menu_prompt);
    char answer[2] = "";
    get_line(v, answer, 1, IN_FIELD);
    // The visit's level changes only once its MODUSER.DAT is in place: a
    // visit that ends at this prompt closes with what was granted.
    int16_t k = number_of(answer);
    if (k <= 0 || k > table.usable) continue;
    if (!open_at(table.entry[k], age)) {
      out_printf(v, "\r\n%s", texts.level_refused_text);
      continue;
    }
    // The sale's commit: from this mark on the code counts as sold,
    // whatever instant the door dies (see grant_level).
    if (!grant_level(v, table.entry[k], k, previous)) {
      pause_prompt(v);
      return;
    }
    sale.chosen_level = k;
    sale.level_fault = false;
    out_printf(v, "\r\n\1g%s\r\n", texts.level_granted_text);
    pause_prompt(v);
    return;
  }
}

void choose_level_again(visit_context& v) {
  const code_list* list = code_list_for_state(v.sale.redeem_state);
  if (list) choose_level(v, *list, read_level_table(list->level_file));
}

bool sale_without_level(const visit_state& sale) {
  return sale.level_fault && sale.redeem_state >= REDEEMED_10 && sale.chosen_level == 0;
}
