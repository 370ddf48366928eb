// Any bytes as a level file (1000zuzi.cfg or 2500zuzi.cfg) through
// read_level_table, then through the level choice itself with the caller's
// keys, which writes MODUSER.DAT. Input: one byte of choices (bit 0: the
// $25 list; bits 1-2: the terminal), eight bytes of birth date, then the
// level file and the keys, split at a line "====".
//
// Checked: the table against a plain model of the format (text-stream lines
// of at most 80 characters counting the LF, trimmed; a count, then twelve
// lines an entry, at most 19 entries); MODUSER.DAT, when written, holds
// eleven lines (ten line ends: the sysop's texts hold none); the caller's
// age is never below 0.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "door/level_choice.h"
#include "door/settings.h"
#include "door/startup.h"
#include "door/visit_context.h"
#include "fuzz/fuzz_support.h"
#include "runtime/text_file.h"

namespace {

std::vector<std::string> model_lines(std::string_view bytes) {
  std::string text = fuzz::as_text_stream(bytes);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    std::string line;
    while (at < text.size() && line.size() < 80) {
      char c = text[at++];
      line.push_back(c);
      if (c == '\n') break;
    }
    trim_line(line);
    lines.push_back(line);
  }
  return lines;
}

// The first of MODUSER.DAT lines 1, 2 and 9 of entry k that today's host
// would read as another number, as MODUSER.DAT would carry it (at most 77
// characters; line 2 without its leading blanks); 0 when none.
int wrapping_line_of(const std::vector<std::string>& lines, int k) {
  const std::pair<int, int> numbers[] = {{1, 2}, {2, 3}, {9, 10}};  // MODUSER line, field
  for (const auto& [moduser, field] : numbers) {
    std::string text = lines[size_t(1 + (k - 1) * 12 + field)];
    if (moduser == 2) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    int64_t value;
    if (!host_number(std::string_view(text).substr(0, 77), value)) return moduser;
  }
  return 0;
}

void check_table(const level_table& table, std::string_view bytes) {
  std::vector<std::string> lines = model_lines(bytes);
  int16_t count = lines.empty() ? 0 : int16_t(parse_decimal(lines[0].c_str()));
  if (table.count != count) __builtin_trap();
  int complete = lines.empty() ? 0 : int(lines.size() - 1) / 12;
  // Entries are read in turn until one is cut short or holds a number the
  // host would wrap: the entries before it are usable.
  int usable = 0;
  level_file_problem expected = count <= 0 ? LEVELS_NONE : count > 19 ? LEVELS_TOO_MANY : LEVELS_OK;
  for (int k = 1; count > 0 && k <= std::min<int>(count, 19); ++k) {
    if (k > complete) {
      expected = LEVELS_SHORT;
      break;
    }
    if (int line = wrapping_line_of(lines, k)) {
      expected = LEVELS_WRAPPING;
      if (table.wrapping_entry != k || table.wrapping_line != line) __builtin_trap();
      break;
    }
    usable = k;
  }
  if (table.usable != usable) __builtin_trap();
  if (table.problem != expected) __builtin_trap();
  for (int k = 1; k <= table.usable; ++k) {
    const level_entry& e = table.entry[k];
    const std::string* fields[12] = {&e.level_title, &e.minimum_age, &e.mod_line_1,
                                     &e.mod_line_2,  &e.mod_line_4,  &e.mod_line_5,
                                     &e.mod_line_10, &e.mod_line_11, &e.mod_line_6,
                                     &e.mod_line_7,  &e.mod_line_9,  &e.access_days};
    for (int i = 0; i < 12; ++i)
      if (*fields[i] != lines[size_t(1 + (k - 1) * 12 + i)]) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const code_list& list = (data[0] & 1) ? code_list_25 : code_list_10;
  fuzz::input_parts parts = fuzz::split_input(data + 9, size - 9, 2);
  const std::string& level_file = parts.part[0];
  const std::string& keys = parts.part[1];

  fuzz::in_scratch_dir here;
  mkdir((fuzz::scratch_dir() + "/node").c_str(), 0700);
  mkdir((fuzz::scratch_dir() + "/msgs").c_str(), 0700);
  fuzz::remove_file("node/MODUSER.DAT");
  fuzz::remove_file("msgs/0001.msg");  // the sysop's telegram about a faulty file
  fuzz::write_file(list.level_file, level_file);
  visit_context context{};
  fuzz::start(context, uint8_t((data[0] >> 1) & 3), reinterpret_cast<const uint8_t*>(keys.data()),
              keys.size());
  context.session.screen_rows = 0;
  context.session.security_level = 20;
  context.session.node_path = fuzz::scratch_dir() + "/node/";
  context.session.data_path = fuzz::scratch_dir() + "/";
  copy_text(context.session.birth_date,
            std::string_view(reinterpret_cast<const char*>(data + 1), 8));
  context.session.expiry_time = 1700000000 + 86400;
  context.settings.extend_unexpired = 1;
  context.settings.extend_level = 50;
  context.sale.redeem_state = list.redeem_state;
  std::strcpy(context.sale.sold_code, "ABC1234");

  level_table table = read_level_table(list.level_file);
  check_table(table, level_file);
  if (caller_age(context.session.birth_date, plat_localtime(platform.wall_seconds())) < 0)
    __builtin_trap();

  try {
    choose_level(context, list, table);
  } catch (const fuzz::keys_exhausted&) {
  }
  std::string moduser = fuzz::read_file("node/MODUSER.DAT");
  if (!moduser.empty()) {
    size_t ends = 0;
    for (char c : moduser) ends += c == '\n';
    if (ends != 10) __builtin_trap();
  }
  return 0;
}
