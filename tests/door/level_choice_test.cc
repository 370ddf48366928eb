#include "door/level_choice.h"

#include <gtest/gtest.h>

#include "tests/door/sale_fixture.h"
#include "tests/support/host_double.h"

namespace {

class LevelChoiceTest : public SaleTest {
 protected:
  // One choice as a sale and key C run it: the list's level file read once,
  // then chosen from.
  void choose(const code_list& list) {
    choose_level(context, list, read_level_table(list.level_file));
  }
};

struct age_case {
  const char* birth_date;
  plat_local_time today;
  int16_t age;
};

const age_case age_cases[] = {
    {"06/20/76", {1994, 6, 15, 12, 0}, 17},  // the day before the birthday
    {"06/20/76", {1994, 6, 20, 12, 0}, 18},  // on the birthday
    {"12/01/75", {1994, 6, 15, 12, 0}, 18},  // a later month
    {"01/01/09", {2026, 6, 15, 12, 0}, 17},  // born 2009: a minor, not 117
    {"01/01/30", {2026, 6, 15, 12, 0}, 96},  // 30 is after 26, so 1930
    {"06/15/26", {2026, 6, 15, 12, 0}, 0},   // born today
    {"12/01/26", {2026, 6, 15, 12, 0}, 0},   // the latest 26 is this year: not below 0
    {"01/01/00", {2000, 1, 1, 12, 0}, 0},
    {"01/01/00", {2026, 6, 15, 12, 0}, 0},   // today's host's mark for no birth date: not 26
    {"01/02/00", {2026, 6, 15, 12, 0}, 26},  // a real date of that year counts
    {"06/20/7X", {1994, 6, 15, 12, 0}, 0},   // year places not digits
    {"06/20/ 6", {1994, 6, 15, 12, 0}, 0},
    {"06/20", {1994, 6, 15, 12, 0}, 0},  // short field
    {"", {1994, 6, 15, 12, 0}, 0},
};

TEST(CallerAge, TwoDigitYearIsTheLatestNotAfterToday) {
  for (const age_case& c : age_cases) {
    SCOPED_TRACE(c.birth_date);
    char field[9] = {};
    std::snprintf(field, sizeof field, "%s", c.birth_date);
    EXPECT_EQ(c.age, caller_age(field, c.today));
  }
}

constexpr int64_t NOW = 771638400;  // 15 June 1994
constexpr int64_t DAY = 86400;

struct expiry_case {
  const char* name;
  uint32_t expiry_time;
  int64_t days;
  int16_t extend_unexpired;
  int16_t extend_level;
  uint8_t level;
  uint32_t expected;
};

const expiry_case expiry_cases[] = {
    {.name = "a week left, level 20 of 50: extended",
     .expiry_time = uint32_t(NOW + 7 * DAY),
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 20,
     .expected = uint32_t(NOW + 37 * DAY)},
    {.name = "level 60 above the limit: from now",
     .expiry_time = uint32_t(NOW + 7 * DAY),
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 60,
     .expected = uint32_t(NOW + 30 * DAY)},
    {.name = "at the limit itself: extended",
     .expiry_time = uint32_t(NOW + 7 * DAY),
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 50,
     .expected = uint32_t(NOW + 37 * DAY)},
    {.name = "extension switched off",
     .expiry_time = uint32_t(NOW + 7 * DAY),
     .days = 30,
     .extend_unexpired = 0,
     .extend_level = 50,
     .level = 20,
     .expected = uint32_t(NOW + 30 * DAY)},
    {.name = "no expiry (0): from now",
     .expiry_time = 0,
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 20,
     .expected = uint32_t(NOW + 30 * DAY)},
    {.name = "expired yesterday: from now",
     .expiry_time = uint32_t(NOW - DAY),
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 20,
     .expected = uint32_t(NOW + 30 * DAY)},
    {.name = "expiring this second: from now",
     .expiry_time = uint32_t(NOW),
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 20,
     .expected = uint32_t(NOW + 30 * DAY)},
    // ffffffff is "never" to the host: a signed sum would take it for 1969.
    {.name = "never expires stays never",
     .expiry_time = 0xffffffffu,
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 20,
     .expected = 0xffffffffu},
    // Today's host keeps the expiry as a signed 32-bit time: past 7fffffff
    // it would read a date before 1970.
    {.name = "past January 2038: capped at 7fffffff",
     .expiry_time = 0,
     .days = 20000,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 20,
     .expected = 0x7fffffffu},
    {.name = "a present expiry past 7fffffff is kept as it is",
     .expiry_time = 0xfff00000u,
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 20,
     .expected = 0xfff00000u},
    // A purchase never shortens what the caller holds.
    {.name = "level 60 above the limit, 60 days left, 30 bought: the 60 days kept",
     .expiry_time = uint32_t(NOW + 60 * DAY),
     .days = 30,
     .extend_unexpired = 1,
     .extend_level = 50,
     .level = 60,
     .expected = uint32_t(NOW + 60 * DAY)},
    {.name = "extension off, 60 days left, 30 bought: the 60 days kept",
     .expiry_time = uint32_t(NOW + 60 * DAY),
     .days = 30,
     .extend_unexpired = 0,
     .extend_level = 50,
     .level = 20,
     .expected = uint32_t(NOW + 60 * DAY)},
};

TEST(NewExpiry, ExtensionRules) {
  for (const expiry_case& c : expiry_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected,
              new_expiry(NOW, c.expiry_time, c.days, c.extend_unexpired, c.extend_level, c.level));
  }
}

TEST(Moduser, ElevenLinesEndingCrCrLfWithTheExpiryInHexAndABlank) {
  level_entry e;
  e.mod_line_1 = "50";
  e.mod_line_2 = "AB";
  e.mod_line_4 = "V";
  e.mod_line_5 = "0";
  e.mod_line_6 = "30";
  e.mod_line_7 = "T";
  e.mod_line_9 = "0";
  e.mod_line_10 = "0";
  e.mod_line_11 = "ZUZI $10 Bronze";
  EXPECT_BYTES_EQ(
      "50\r\r\nAB\r\r\n\r\r\nV\r\r\n0\r\r\n30\r\r\nT\r\r\n2e4b3c80 \r\r\n0\r\r\n0\r\r\nZUZI $10 "
      "Bronze",
      moduser_bytes(e, 0x2E4B3C80, 20));
}

// Today's host applies MODUSER.DAT by its own reading rules (each line with
// its line end, a hex reader that stops only at a blank); whatever the
// expiry, it must get what the door meant. A level line of 79 characters
// (the most a level file holds) must not spill into the next line either.
TEST(Moduser, TodaysHostReadsWhatTheDoorMeant) {
  level_entry e;
  e.mod_line_1 = "100";                        // credits
  e.mod_line_2 = " 50";                        // the level, written with a leading blank
  e.mod_line_4 = "AB" + std::string(77, 'B');  // flag set 1, the longest line
  e.mod_line_5 = "V";                          // flag set 2
  e.mod_line_6 = "T";                          // exemptions
  e.mod_line_7 = "-X";                         // restrictions: X removed
  e.mod_line_9 = "30";                         // minutes
  e.mod_line_10 = "C";                         // flag set 3
  e.mod_line_11 = "D";                         // flag set 4
  const struct {
    const char* name;
    uint32_t expiry;
  } expiries[] = {
      {"none", 0},
      {"one digit", 0x9},
      {"measured: read as d4d8cdda without the blank", 0x2dad4d8c},
      {"far future", 0xf0000000},
      {"the 32-bit cap", 0xffffffff},
  };
  for (const auto& c : expiries) {
    SCOPED_TRACE(c.name);
    support::host_user user;
    user.restrictions = support::flag_bits("XY");
    support::apply_moduser_as_host(moduser_bytes(e, c.expiry, 20), user);
    support::host_user meant;
    meant.credits = 100;
    meant.level = 50;
    meant.flags[0] = support::flag_bits("AB");
    meant.flags[1] = support::flag_bits("V");
    meant.flags[2] = support::flag_bits("C");
    meant.flags[3] = support::flag_bits("D");
    meant.exemptions = support::flag_bits("T");
    meant.restrictions = support::flag_bits("Y");
    meant.expiry = c.expiry;
    meant.minutes = 30;
    EXPECT_EQ(meant, user);
  }
}

// A sale as the host applies it: the caller's level and expiry before,
// the extension settings and the level bought, and what his record holds
// afterwards. Nothing he held is taken away.
struct purchase_case {
  const char* name;
  int level;        // the caller's security level
  uint32_t expiry;  // his present expiry
  int16_t extend_unexpired, extend_level;
  const char* level_line;  // the entry's MODUSER.DAT line 2
  int64_t days;
  int level_after;
  uint32_t expiry_after;
};

const purchase_case purchase_cases[] = {
    {"a caller at 20 buys level 50 for 30 days", 20, 0, 1, 50, "50", 30, 50,
     uint32_t(NOW + 30 * DAY)},
    {"the sysop at 99 buys level 50: he stays at 99", 99, 0, 1, 50, "50", 30, 99,
     uint32_t(NOW + 30 * DAY)},
    {"a caller at 60 buys level 50: he stays at 60", 60, 0, 1, 50, " 50", 30, 60,
     uint32_t(NOW + 30 * DAY)},
    {"at the level itself: written, the same", 50, 0, 1, 50, "50", 30, 50,
     uint32_t(NOW + 30 * DAY)},
    {"a level the host does not take (90) is written as it is", 20, 0, 1, 50, "90", 30, 20,
     uint32_t(NOW + 30 * DAY)},
    {"above the extension limit with 60 days, 30 bought: 60 days kept", 60,
     uint32_t(NOW + 60 * DAY), 1, 50, "70", 30, 70, uint32_t(NOW + 60 * DAY)},
    {"above the extension limit with 10 days, 30 bought: from now", 60, uint32_t(NOW + 10 * DAY), 1,
     50, "70", 30, 70, uint32_t(NOW + 30 * DAY)},
    {"extended: 10 days left and 30 bought", 20, uint32_t(NOW + 10 * DAY), 1, 50, "50", 30, 50,
     uint32_t(NOW + 40 * DAY)},
    {"extended past January 2038: capped at 7fffffff", 20, 0x7ff00000u, 1, 50, "50", 30, 50,
     0x7fffffffu},
    {"never expires (ffffffff) stays so", 20, 0xffffffffu, 0, 50, "50", 30, 50, 0xffffffffu},
};

TEST(Moduser, APurchaseNeverTakesAnythingAway) {
  for (const purchase_case& c : purchase_cases) {
    SCOPED_TRACE(c.name);
    level_entry e;
    e.mod_line_2 = c.level_line;
    uint32_t expiry = new_expiry(NOW, c.expiry, c.days, c.extend_unexpired, c.extend_level,
                                 uint8_t(c.level));
    support::host_user user;
    user.level = c.level;
    user.expiry = c.expiry;
    support::apply_moduser_as_host(moduser_bytes(e, expiry, uint8_t(c.level)), user);
    EXPECT_EQ(c.level_after, user.level);
    EXPECT_EQ(c.expiry_after, user.expiry);
  }
}

// The numbers today's host reads into a 32-bit int, as it reads them.
TEST(HostNumber, OutsideThe32BitRangeIsRefused) {
  const struct {
    const char* line;
    bool in_range;
    int64_t value;
  } cases[] = {
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483648LL},
      {"2147483648", false, 2147483648},
      {"-2147483649", false, -2147483649LL},
      {"5000000000", false, 5000000000},
      {"  +30 minutes", true, 30},
      {"", true, 0},
      {"AB", true, 0},
      {"99999999999999999999999", false, int64_t(1) << 40},
      {"4294967295", false, 4294967295},               // a level the host stores as 255
      {"  \t99999999999", false, 99999999999},         // leading blanks are skipped
      {"000000000000002147483647", true, 2147483647},  // leading zeros add nothing
      {"12 99999999999", true, 12},                    // the number ends at the blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int64_t value = -1;
    EXPECT_EQ(c.in_range, host_number(c.line, value));
    EXPECT_EQ(c.value, value);
  }
}

struct table_case {
  const char* name;
  std::string file;  // empty: no file
  level_file_problem problem;
  int16_t usable;
};

std::string twenty_levels() {
  std::string text = level_file({{"L", "0", "1"}}, 20);
  for (int k = 1; k < 20; ++k) text += level_file({{"L", "0", "1"}}).substr(3);
  return text;
}

// `file` with MODUSER.DAT line `line` (1, 2 or 9) of entry k holding `text`.
std::string wrapping(std::string file, int k, int line, const std::string& text) {
  std::string mark = std::to_string(k) + "-" + std::to_string(line) + "\r\n";
  return file.replace(file.find(mark), mark.size() - 2, text);
}

TEST_F(LevelChoiceTest, LevelFileFaults) {
  std::string two = level_file({{"A", "0", "30"}, {"B", "0", "30"}});
  const table_case cases[] = {
      {"two levels", two, LEVELS_OK, 2},
      {"missing", "", LEVELS_MISSING, 0},
      {"a count of 0", "0\r\n", LEVELS_NONE, 0},
      {"an empty file", "\x1a", LEVELS_NONE, 0},
      {"three promised, two there", level_file({{"A", "0", "30"}, {"B", "0", "30"}}, 3),
       LEVELS_SHORT, 2},
      {"second entry cut short", two.substr(0, two.size() - 4), LEVELS_SHORT, 1},
      {"twenty levels: the first 19 are used", twenty_levels(), LEVELS_TOO_MANY, 19},
      {"credits of the second entry wrap", wrapping(two, 2, 1, "5000000000"), LEVELS_WRAPPING, 1},
      {"minutes of the first entry wrap", wrapping(two, 1, 9, "-3000000000"), LEVELS_WRAPPING, 0},
      {"the level 4294967295", wrapping(two, 1, 2, "4294967295"), LEVELS_WRAPPING, 0},
      {"the largest 32-bit credits pass", wrapping(two, 2, 1, "2147483647"), LEVELS_OK, 2},
  };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("levels.cfg");
    if (!c.file.empty()) write("levels.cfg", c.file);
    level_table table = read_level_table("levels.cfg");
    EXPECT_EQ(c.problem, table.problem);
    EXPECT_EQ(c.usable, table.usable);
  }
  // Something that is no file under the name cannot be read; it is not
  // a missing file, and the table says why for the choice's fault line.
  std::filesystem::remove("levels.cfg");
  std::filesystem::create_directory("levels.cfg");
  level_table unreadable = read_level_table("levels.cfg");
  EXPECT_EQ(LEVELS_UNREADABLE, unreadable.problem);
  EXPECT_EQ(PLAT_NOT_A_FILE, unreadable.error.kind);
  std::filesystem::remove("levels.cfg");
  write("levels.cfg", two);
  level_table table = read_level_table("levels.cfg");
  EXPECT_EQ("B", table.entry[2].level_title);
  EXPECT_EQ("2-9", table.entry[2].mod_line_9);
  EXPECT_EQ("30", table.entry[2].access_days);
}

TEST_F(LevelChoiceTest, AgeGateHidesAndRefusesALevel) {
  fixture::wall_base = NOW;  // 18 on 15 June 1994
  std::snprintf(rt.session.birth_date, sizeof rt.session.birth_date, "06/15/76");
  rt.session.security_level = 0;  // "3-2" sets level 3, which lowers no level from 0
  write("1000zuzi.cfg",
        level_file({{"Bronze", "0", "30"}, {"Adult", "21", "30"}, {"Teen", "18", "7"}}));
  code_taken(code_list_10);
  type("2\r9\r\r3\r ");
  choose(code_list_10);
  const std::string list = "\r\r\nLevels:\r\r\n\r\r\n1) Bronze\r\r\n3) Teen\r\r\n\r\r\nChoice?";
  EXPECT_BYTES_EQ(list + "2\r\r\n\r\r\nToo young." + list + "9\r\r\n" + list + "\r\r\n" + list +
                      "3\r\r\n\r\r\nGranted.\r\r\n" + PAUSE,
                  take_output());
  EXPECT_EQ(3, context.sale.chosen_level);
  // Level 3 gives 7 days from now; the caller's expiry (0) is not running.
  EXPECT_BYTES_EQ(
      "3-1\r\r\n3-2\r\r\n\r\r\n3-4\r\r\n3-5\r\r\n3-6\r\r\n3-7\r\r\n2e077f00 "
      "\r\r\n3-9\r\r\n3-10\r\r\n3-11",
      moduser());
}

// A caller whose age opens none of the levels is told so at once instead
// of being held at a prompt that no answer passes (only hanging up or the
// inactivity time-out ended it); nothing is granted, so the visit puts the
// code back when it ends.
TEST_F(LevelChoiceTest, NoLevelOpenAtTheCallersAgeGrantsNothingAndAsksNothing) {
  fixture::wall_base = NOW;  // 17 on 15 June 1994
  std::snprintf(rt.session.birth_date, sizeof rt.session.birth_date, "06/16/76");
  write("1000zuzi.cfg", level_file({{"Adult", "21", "30"}, {"Teen", "18", "7"}}));
  code_taken(code_list_10);
  type(" ");
  choose(code_list_10);
  EXPECT_BYTES_EQ("\r\r\nNone of these levels is open at your age; your code was not used.\r\r\n" +
                      PAUSE,
                  take_output());
  EXPECT_TRUE(fixture::script.empty());
  EXPECT_EQ(0, context.sale.chosen_level);
  EXPECT_TRUE(context.sale.level_fault);
  EXPECT_FALSE(std::filesystem::exists(rt.session.node_path + "MODUSER.DAT"));
}

TEST_F(LevelChoiceTest, SecondChoiceReplacesModuser) {
  rt.session.security_level = 0;  // "1-2" sets level 1, which lowers no level from 0
  write("2500zuzi.cfg", level_file({{"Gold", "0", "90"}, {"Platinum", "0", "60"}}));
  code_taken(code_list_25);
  type("2\r ");
  choose_level_again(context);
  EXPECT_NE(std::string::npos, moduser().find("2-1\r\r\n"));
  type("1\r ");
  choose_level_again(context);
  EXPECT_EQ(1, context.sale.chosen_level);
  std::string m = moduser();
  EXPECT_EQ(0u, m.find("1-1\r\r\n1-2\r\r\n"));
  EXPECT_EQ(std::string::npos, m.find("2-"));
}

// A link put under MODUSER.DAT's name is replaced by the new file, never
// written through, and no temporary file stays beside it (one left by a
// killed door is removed too).
TEST_F(LevelChoiceTest, ModuserLinkIsReplacedNotFollowed) {
  write("victim", "the sysop's file\r\n");
  write("node/MODUSER.TMP.99-0", "half a file");
  ASSERT_TRUE(std::filesystem::exists(rt.session.node_path + "MODUSER.TMP.99-0"));
  ASSERT_EQ(0, symlink((dir + "/victim").c_str(), (rt.session.node_path + "MODUSER.DAT").c_str()));
  write("2500zuzi.cfg", level_file({{"Gold", "0", "90"}}));
  code_taken(code_list_25);
  type("1\r ");
  choose_level_again(context);
  EXPECT_EQ(1, context.sale.chosen_level);
  EXPECT_BYTES_EQ("the sysop's file\r\n", read("victim"));
  EXPECT_FALSE(std::filesystem::is_symlink(rt.session.node_path + "MODUSER.DAT"));
  EXPECT_EQ(0u, moduser().find("1-1\r\r\n"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rt.session.node_path))
    files += entry.path().filename() != "MODUSER.DAT" &&
             entry.path().filename().string().rfind("MODUSER", 0) == 0;
  EXPECT_EQ(0u, files) << "a temporary file is left in the node directory";
}

TEST_F(LevelChoiceTest, FaultsAreToldToTheCallerAndTheSysop) {
  code_taken(code_list_10);
  const std::string one = level_file({{"Bronze", "0", "30"}});
  const std::string list = "\r\r\nLevels:\r\r\n\r\r\n1) Bronze\r\r\n\r\r\nChoice?1\r\r\n";
  const struct {
    const char* name;
    std::string file;      // empty: none
    bool node_dir_exists;  // false: MODUSER.DAT cannot be created
    const char* keys;
    const char* problem;
    std::string around;  // what the screen shows before and after the line that tells
    int16_t granted;     // the choice still goes on with what could be read
  } cases[] = {
      {.name = "missing",
       .file = "",
       .node_dir_exists = true,
       .keys = " ",
       .problem = "the level file 1000zuzi.cfg is missing",
       .around = "|" + PAUSE,
       .granted = 0},
      {.name = "short",
       .file = level_file({{"Bronze", "0", "30"}}, 2),
       .node_dir_exists = true,
       .keys = "1\r ",
       .problem = "the level file 1000zuzi.cfg holds fewer lines than its count promises",
       .around = "|" + list + "\r\r\nGranted.\r\r\n" + PAUSE,
       .granted = 1},
      {.name = "moduser",
       .file = one,
       .node_dir_exists = false,
       .keys = "1\r ",
       .problem = "MODUSER.DAT could not be written",
       .around = list + "|" + PAUSE,
       .granted = 0},
  };
  std::string sysop;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context.sale.chosen_level = 0;
    std::filesystem::remove("1000zuzi.cfg");
    if (!c.file.empty()) write("1000zuzi.cfg", c.file);
    rt.session.node_path = dir + (c.node_dir_exists ? "/node/" : "/no/such/node/");
    type(c.keys);
    choose(code_list_10);
    std::string told = std::string("\r\r\nSorry, ") + c.problem +
                       ".\r\r\nPlease contact the sysop about your code ABC1234.\r\r\n";
    size_t bar = c.around.find('|');
    EXPECT_BYTES_EQ(c.around.substr(0, bar) + told + c.around.substr(bar + 1), take_output());
    sysop += std::string(
                 "\1h\1rPROBLEM: \1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234\1n\1g, "
                 "but ") +
             c.problem + ".\1n\r\r\n";
    EXPECT_BYTES_EQ(sysop, telegram());
    EXPECT_EQ(c.granted, context.sale.chosen_level);
    EXPECT_EQ(c.granted == 0, sale_without_level(context.sale));
  }
}

}  // namespace
