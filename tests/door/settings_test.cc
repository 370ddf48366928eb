/*
 * Checks how load_settings fills the settings from TOLLDOOR.CFG, how load_screen_texts fills the
 * screen texts from TABSTEXT.DAT, and what draw_title sends to three kinds of terminal. Both files
 * are read by position: a value belongs to a field only because of the line it stands on, so much
 * here is about keeping later lines in step when one is odd, short or too long. The loading tests
 * write a file, call the loader and compare the fields in context.
 */
#include "door/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_fixture.h"
#include "tests/fixture/exit_capture.h"

namespace {

using namespace support;

class SettingsTest : public DoorTest {};

// TOLLDOOR.CFG as the settings editor writes it: CR CR LF after each line,
// a remark after a TAB.
const char* const EDITOR_FILE =
    "1\tOffer $10 codes\r\r\n"
    "0\tOffer $25 codes\r\r\n"
    "25\tpercent kept of $10\r\r\n"
    "12.5\tpercent kept of $25\r\r\n"
    "logs/tolldoor.log\tRevenue log\r\r\n"
    "tolldoor.nfo \r\r\n"
    "badcodes.log\r\r\n"
    "1\r\r\n"
    "50\tlevel\r\r\n";

// Besides the TAB remarks, the information file's line ends in a blank before its CR CR LF, and
// the expected path has none: trailing blanks are cut as well. Loading must also print nothing.
TEST_F(SettingsTest, ReadsEachLineAsItsKind) {
  write("TOLLDOOR.CFG", EDITOR_FILE);
  load_settings(rt, context.settings);
  EXPECT_EQ(1, context.settings.offer_10_codes);
  EXPECT_EQ(0, context.settings.offer_25_codes);
  EXPECT_FLOAT_EQ(25.0f, context.settings.zuzi_percent_10);
  EXPECT_FLOAT_EQ(12.5f, context.settings.zuzi_percent_25);
  EXPECT_STREQ("logs/tolldoor.log", context.settings.revenue_log_path);
  EXPECT_STREQ("tolldoor.nfo", context.settings.info_file_path);
  EXPECT_STREQ("badcodes.log", context.settings.bad_code_log_path);
  EXPECT_EQ(1, context.settings.extend_unexpired);
  EXPECT_EQ(50, context.settings.extend_level);
  EXPECT_BYTES_EQ("", take_output());
}

struct number_case {
  const char* name;
  const char* line;  // line 1 of the file
  int16_t value;
};

// Conversion stops at the first character that is not part of the number and gives 0 when there
// are no digits. The result is kept in 16 bits: 70000 - 65536 = 4464.
const number_case number_cases[] = {
    {"remark after a TAB", "25\tremark\n", 25},
    {"blank line", "     \n", 0},
    {"CR CR LF", "25\r\r\n", 25},
    {"bare LF", "25\n", 25},
    {"leading blanks and a sign", "  -3\n", -3},
    {"stops at the first other character", "7up\n", 7},
    {"cut to 16 bits", "70000\n", 4464},
    {"no digits", "yes\n", 0},
};

TEST_F(SettingsTest, IntegerLines) {
  for (const number_case& c : number_cases) {
    SCOPED_TRACE(c.name);
    write("TOLLDOOR.CFG", std::string(c.line) + "1\n1\n1\na\nb\nc\n1\n1\n");
    load_settings(rt, context.settings);
    EXPECT_EQ(c.value, context.settings.offer_10_codes);
    EXPECT_EQ(1, context.settings.offer_25_codes);  // the next line is still line 2
  }
}

TEST_F(SettingsTest, FloatLines) {
  write("TOLLDOOR.CFG", "1\n1\n 33.25 \t x\nnone\na\nb\nc\n0\n0\n");
  load_settings(rt, context.settings);
  EXPECT_FLOAT_EQ(33.25f, context.settings.zuzi_percent_10);
  EXPECT_FLOAT_EQ(0.0f, context.settings.zuzi_percent_25);
}

// The level starts at 77 so that the expected 0 proves the loader sets the field even when the
// file has no ninth line.
TEST_F(SettingsTest, EightLinesLeaveTheExtensionLevelZero) {
  context.settings.extend_level = 77;
  write("TOLLDOOR.CFG", "1\r\r\n1\r\r\n25\r\r\n25\r\r\nlog\r\r\nnfo\r\r\nbad\r\r\n0\r\r\n");
  load_settings(rt, context.settings);
  EXPECT_EQ(0, context.settings.extend_unexpired);
  EXPECT_EQ(0, context.settings.extend_level);
  EXPECT_STREQ("bad", context.settings.bad_code_log_path);
}

// "old" stands in the path beforehand: a field whose line is missing is emptied, not left with its
// former value.
TEST_F(SettingsTest, ShortFileLeavesTheRestEmpty) {
  std::snprintf(context.settings.info_file_path, sizeof context.settings.info_file_path, "old");
  write("TOLLDOOR.CFG", "1\n1\n25\n25\nlog\n");
  load_settings(rt, context.settings);
  EXPECT_STREQ("log", context.settings.revenue_log_path);
  EXPECT_STREQ("", context.settings.info_file_path);
  EXPECT_STREQ("", context.settings.bad_code_log_path);
  EXPECT_EQ(0, context.settings.extend_unexpired);
}

TEST_F(SettingsTest, OverlongValueIsCutAndItsRestIsTheNextLine) {
  std::string path80(80, 'p');
  write("TOLLDOOR.CFG", "1\n1\n25\n25\n" + path80 + "TAIL\nnfo\nbad\n1\n5\n");
  load_settings(rt, context.settings);
  EXPECT_EQ(path80, context.settings.revenue_log_path);
  EXPECT_STREQ("TAIL", context.settings.info_file_path);
  EXPECT_STREQ("nfo", context.settings.bad_code_log_path);
  EXPECT_EQ(0, context.settings.extend_unexpired);  // "bad"
  EXPECT_EQ(1, context.settings.extend_level);
}

// The \1 colour codes must come through as bytes and the percent sign unchanged, while the blank
// and TAB before the remark are cut from the prompt. The last text counts although no line end
// follows it.
TEST_F(SettingsTest, ScreenTextsKeepCodesAndPercentSigns) {
  write("TABSTEXT.DAT",
        "\1h\1yYour choice? \t remark\r\n"
        "Code:\r\n"
        "Levels\r\n"
        "Too young\r\n"
        "100% accepted\r\n"
        "Rejected\r\n"
        "Granted");  // no line end on the last line
  load_screen_texts(rt, context.texts);
  EXPECT_STREQ("\1h\1yYour choice?", context.texts.menu_prompt);
  EXPECT_STREQ("Code:", context.texts.code_prompt);
  EXPECT_STREQ("Levels", context.texts.level_list_title);
  EXPECT_STREQ("Too young", context.texts.level_refused_text);
  EXPECT_STREQ("100% accepted", context.texts.code_accepted_text);
  EXPECT_STREQ("Rejected", context.texts.code_rejected_text);
  EXPECT_STREQ("Granted", context.texts.level_granted_text);
}

TEST_F(SettingsTest, FileNamesMatchInAnyCase) {
  write("tolldoor.cfg", EDITOR_FILE);
  write("TabsText.Dat", "prompt\n");
  load_settings(rt, context.settings);
  load_screen_texts(rt, context.texts);
  EXPECT_EQ(50, context.settings.extend_level);
  EXPECT_STREQ("prompt", context.texts.menu_prompt);
}

// Each loader ends the process itself with code 1, so each call needs its own run_to_exit.
TEST_F(SettingsTest, MissingFilesEndTheProgramPlainly) {
  rt.session.terminal_flags = TERM_COLOUR;  // no effect: nothing goes through the terminal output
  exit_capture cfg = run_to_exit(rt, [this] { load_settings(rt, context.settings); });
  EXPECT_EQ(1, cfg.exit_code);
  EXPECT_BYTES_EQ("Error Opening TOLLDOOR.CFG\r\r\n", cfg.output);

  exit_capture text = run_to_exit(rt, [this] { load_screen_texts(rt, context.texts); });
  EXPECT_EQ(1, text.exit_code);
  EXPECT_BYTES_EQ("Error Opening TABSTEXT.DAT\r\r\n", text.output);
}

TEST_F(SettingsTest, TitleOnEachTerminal) {
  start_terminal(TERM_COLOUR);
  draw_title(rt);
  EXPECT_BYTES_EQ(CLS + BOLD + FG_CYAN + "TOLLDOOR " + FG_RED + "1-900 " + FG_CYAN +
                      "Redemption \r\n\r" + " Version 2.3" + RESET + "\r\r\n",
                  take_output());

  // A fresh output state keeps what the previous terminal left behind from affecting the bytes
  // expected for the next one.
  rt.output = output_state{};
  start_terminal(TERM_MONO);
  draw_title(rt);
  EXPECT_BYTES_EQ(CLS + BOLD + "TOLLDOOR 1-900 Redemption \r\n\r Version 2.3" + RESET + "\r\r\n",
                  take_output());

  rt.output = output_state{};
  start_terminal(TERM_PLAIN);
  draw_title(rt);
  EXPECT_BYTES_EQ("\fTOLLDOOR 1-900 Redemption \r\n\r Version 2.3\r\r\n", take_output());
}

}  // namespace
