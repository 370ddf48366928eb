// The door fixture set up for a sale: a caller (JOHN DOE, user 12, level 20,
// born 06/20/76), plain screen texts, the logs in the door's directory, a
// node directory and a data directory with msgs/, and the clock at 14:05 on
// 15 March 1994 in UTC.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "store/code_list.h"
#include "door/finish_sale.h"
#include "door/settings.h"
#include "door/visit.h"
#include "runtime/session.h"
#include "tests/door/door_dir.h"

constexpr int64_t MARCH_15_1994_1405 = 763740300;  // a Tuesday, UTC

// The pause prompt as a plain terminal shows it, rubbed out after the key.
inline const std::string PAUSE = [] {
  std::string rub;
  for (int i = 0; i < 12; ++i) rub += "\b \b";
  return "[Hit a key] " + rub;
}();

class SaleTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
    fixture::wall_base = MARCH_15_1994_1405;
    rt.session.terminal_flags = TERM_PLAIN;
    std::snprintf(rt.session.caller_name, sizeof rt.session.caller_name, "JOHN DOE");
    rt.session.caller_number = 12;
    rt.session.security_level = 20;
    std::snprintf(rt.session.birth_date, sizeof rt.session.birth_date, "06/20/76");
    std::filesystem::create_directories(dir + "/node");
    std::filesystem::create_directories(dir + "/data/msgs");
    rt.session.node_path = dir + "/node/";
    rt.session.data_path = dir + "/data/";
    context.settings.offer_10_codes = 1;
    context.settings.offer_25_codes = 1;
    context.settings.zuzi_percent_10 = 25;
    context.settings.zuzi_percent_25 = 25;
    std::snprintf(context.settings.revenue_log_path, sizeof context.settings.revenue_log_path,
                  "tolldoor.log");
    std::snprintf(context.settings.bad_code_log_path, sizeof context.settings.bad_code_log_path,
                  "badcodes.log");
    context.settings.extend_unexpired = 1;
    context.settings.extend_level = 50;
    set_text(context.texts.menu_prompt, "Choice?");
    set_text(context.texts.code_prompt, "Code:");
    set_text(context.texts.level_list_title, "Levels:");
    set_text(context.texts.level_refused_text, "Too young.");
    set_text(context.texts.code_accepted_text, "Accepted.");
    set_text(context.texts.code_rejected_text, "Rejected.");
    set_text(context.texts.level_granted_text, "Granted.");
  }
  void TearDown() override {
    fixture::wall_base = 767000000;
    DoorDirTest::TearDown();
  }

  template <size_t N>
  static void set_text(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
  }

  // A code of `list` taken for the visit's sale, as a redemption leaves it:
  // the visit's state and the sale's record with the take announced.
  void code_taken(const code_list& list, const char* code = "ABC1234") {
    context.sale.redeem_state = list.redeem_state;
    context.sale.sale_price = list.price;
    std::snprintf(context.sale.sold_code, sizeof context.sale.sold_code, "%s", code);
    ASSERT_TRUE(begin_sale_record(context, list, DISCARD_ERROR));
    ASSERT_TRUE(mark_code_taken(context, list, code, DISCARD_ERROR));
  }

  std::string moduser() { return read(dir + "/node/MODUSER.DAT"); }
  std::string telegram() { return read(dir + "/data/msgs/0001.msg"); }
};

// A level of a level file: its twelve lines. The MODUSER.DAT texts are
// named after the line they become.
struct level_lines {
  const char* title;
  const char* minimum_age;
  const char* days;
};

// A level file whose entry k has the MODUSER.DAT texts "k-1", "k-2", ...
inline std::string level_file(const std::initializer_list<level_lines>& levels, int count = -1) {
  std::string text = std::to_string(count >= 0 ? count : int(levels.size())) + "\r\n";
  int k = 0;
  for (const level_lines& level : levels) {
    std::string n = std::to_string(++k);
    text += std::string(level.title) + "\r\n" + level.minimum_age + "\r\n";
    for (const char* line : {"1", "2", "4", "5", "10", "11", "6", "7", "9"})
      text += n + "-" + line + "\r\n";
    text += std::string(level.days) + "\r\n";
  }
  return text;
}
