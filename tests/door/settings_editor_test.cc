#include "door/settings_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/settings.h"
#include "tests/door/sysop_fixture.h"
#include "tests/support/small_disk.h"

namespace {

using namespace support;

// The sample's settings, as start-up would have read them.
const char* const OLD_FILE =
    "1\r\r\n1\r\r\n25\r\r\n25\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes."
    "log\r\r\n1\r\r\n50\r\r\n";

class SettingsEditorTest : public SysopTest {
 protected:
  void SetUp() override {
    SysopTest::SetUp();
    restore_sample();
  }
  // TOLLDOOR.CFG and the settings in memory as the sample's start-up left them.
  void restore_sample() {
    write("TOLLDOOR.CFG", OLD_FILE);
    context.settings.offer_10_codes = 1;
    context.settings.offer_25_codes = 1;
    context.settings.zuzi_percent_10 = 25;
    context.settings.zuzi_percent_25 = 25;
    snprintf(context.settings.revenue_log_path, sizeof context.settings.revenue_log_path,
             "tolldoor.log");
    snprintf(context.settings.info_file_path, sizeof context.settings.info_file_path,
             "tolldoor.nfo");
    snprintf(context.settings.bad_code_log_path, sizeof context.settings.bad_code_log_path,
             "badcodes.log");
    context.settings.extend_unexpired = 1;
    context.settings.extend_level = 50;
  }
  // The names starting with the editor's temporary name in a directory of
  // the test.
  std::vector<std::string> temporary_files(const std::string& sub = ".") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + sub))
      if (entry.path().filename().string().rfind("TDCFG", 0) == 0)
        names.push_back(entry.path().filename().string());
    return names;
  }
  void expect_unchanged(const door_settings& before) {
    EXPECT_EQ(before.offer_10_codes, context.settings.offer_10_codes);
    EXPECT_EQ(before.offer_25_codes, context.settings.offer_25_codes);
    EXPECT_STREQ(before.revenue_log_path, context.settings.revenue_log_path);
    EXPECT_STREQ(before.info_file_path, context.settings.info_file_path);
    EXPECT_STREQ(before.bad_code_log_path, context.settings.bad_code_log_path);
    EXPECT_EQ(before.extend_unexpired, context.settings.extend_unexpired);
    EXPECT_EQ(before.extend_level, context.settings.extend_level);
  }
};

struct editor_case {
  const char* name;
  const char* keys;  // every answer, each ended by Enter
  const char* file;  // TOLLDOOR.CFG afterwards
  int16_t offer_10, offer_25, extend_unexpired, extend_level;
  const char* revenue_log_path;
};

const editor_case editor_cases[] = {
    {.name = "extension off: eight lines, the level kept in memory",
     .keys = "0\r1\r50\r30\r\r\r\r0\r",
     .file = "0\r\r\n1\r\r\n50\r\r\n30\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes."
             "log\r\r\n0\r\r\n",
     .offer_10 = 0,
     .offer_25 = 1,
     .extend_unexpired = 0,
     .extend_level = 50,
     .revenue_log_path = "tolldoor.log"},
    {.name = "extension on: nine lines",
     .keys = "1\r0\r25\r25\r\r\r\r1\r90\r",
     .file = "1\r\r\n0\r\r\n25\r\r\n25\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes."
             "log\r\r\n1\r\r\n90\r\r\n",
     .offer_10 = 1,
     .offer_25 = 0,
     .extend_unexpired = 1,
     .extend_level = 90,
     .revenue_log_path = "tolldoor.log"},
    // Enter alone gives an empty line, which switches the offers off.
    {.name = "Enter alone everywhere",
     .keys = "\r\r\r\r\r\r\r\r",
     .file = "\r\r\n\r\r\n\r\r\n\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes.log\r\r\n\r\r\n",
     .offer_10 = 0,
     .offer_25 = 0,
     .extend_unexpired = 0,
     .extend_level = 50,
     .revenue_log_path = "tolldoor.log"},
    // Answers are written as typed; only the converted value is a number.
    {.name = "answers that are not numbers",
     .keys = "y\r1\rab\r-5\r\r\r\r2\r",
     .file = "y\r\r\n1\r\r\nab\r\r\n-5\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes."
             "log\r\r\n2\r\r\n",
     .offer_10 = 0,
     .offer_25 = 1,
     .extend_unexpired = 2,
     .extend_level = 50,
     .revenue_log_path = "tolldoor.log"},
    // The path is edited in place: three backspaces, then new text.
    {.name = "an edited path",
     .keys = "1\r1\r25\r25\r\b\b\bxyz\r\r\r0\r",
     .file = "1\r\r\n1\r\r\n25\r\r\n25\r\r\ntolldoor.xyz\r\r\ntolldoor.nfo\r\r\nbadcodes."
             "log\r\r\n0\r\r\n",
     .offer_10 = 1,
     .offer_25 = 1,
     .extend_unexpired = 0,
     .extend_level = 50,
     .revenue_log_path = "tolldoor.xyz"},
};

TEST_F(SettingsEditorTest, WritesTheAnswersAndAppliesThem) {
  for (const editor_case& c : editor_cases) {
    SCOPED_TRACE(c.name);
    restore_sample();
    type(c.keys);
    edit_settings(rt, context.settings);
    EXPECT_TRUE(fixture::script.empty());
    EXPECT_BYTES_EQ(c.file, file("TOLLDOOR.CFG"));
    EXPECT_EQ(c.offer_10, context.settings.offer_10_codes);
    EXPECT_EQ(c.offer_25, context.settings.offer_25_codes);
    EXPECT_EQ(c.extend_unexpired, context.settings.extend_unexpired);
    EXPECT_EQ(c.extend_level, context.settings.extend_level);
    EXPECT_STREQ(c.revenue_log_path, context.settings.revenue_log_path);
    // The percentages change only when the door starts again.
    EXPECT_FLOAT_EQ(25.0f, context.settings.zuzi_percent_10);
    EXPECT_FLOAT_EQ(25.0f, context.settings.zuzi_percent_25);
  }
}

TEST_F(SettingsEditorTest, PromptsAndEchoOnAPlainTerminal) {
  type("1\r1\r25\r25\r\r\r\r1\r90\r");
  edit_settings(rt, context.settings);
  EXPECT_BYTES_EQ(
      "Do you wish to support 10 dollar code redemptions? [1 = Yes / 0 = No] : 1\r\r\n"
      "Do you wish to support 25 dollar code redemptions? [1 = Yes / 0 = No] : 1\r\r\n"
      "What percent does ZUZi take from each $10 call ? (Usually 25) : 25\r\r\n"
      "What percent does ZUZi take from each $25 call ? (Usually 25) : 25\r\r\n"
      "What do you wish the log file to be called ? (Complete Path) :\r\r\ntolldoor.log\r\r\n"
      "What do you wish the information file called ? (Complete Path) :\r\r\ntolldoor.nfo\r\r\n"
      "Where do you want a log of bad codes users enter? (Complete Path) :\r\r\nbadcodes.log\r\r\n"
      "Do you wish to have TOLLDOOR extend a users subscription if the user has a \r\r\n"
      "subcription that isn't already expired? [1 = Yes / 0 = No] :1\r\r\n"
      "What level does the user have to be at (or less) before TOLLDOOR will\r\r\n"
      "allow them to extend their subscription? :90\r\r\n",
      take_output());
}

// The keys run out at question 2, as when the sysop hangs up there: the old
// file and the settings in memory stay.
TEST_F(SettingsEditorTest, LeftEarlyKeepsTheOldSettings) {
  start_terminal(TERM_COLOUR);
  door_settings before = context.settings;
  type("0\r");
  EXPECT_THROW(edit_settings(rt, context.settings), script_exhausted);
  EXPECT_BYTES_EQ(OLD_FILE, file("TOLLDOOR.CFG"));
  expect_unchanged(before);
  // The first question in colour, with a one-place input field on blue.
  std::string out = take_output();
  EXPECT_BYTES_EQ(BOLD + FG_CYAN + "Do you wish to support " + FG_YELLOW + "10 " + FG_CYAN +
                      "dollar code redemptions? " + FG_BLUE + "[" + FG_YELLOW + "1 = Yes " +
                      FG_BLUE + "/ " + FG_YELLOW + "0 = No" + FG_BLUE + "] " + FG_WHITE + ": " +
                      BG_BLUE + " " + cursor_left(1) + "0" + RESET + "\r\r\n",
                  out.substr(0, out.find("\r\n") + 2));
}

// A read-only TOLLDOOR.CFG is the sysop's choice: he is told before any
// question. (Root may write any file, so this needs an ordinary user.)
TEST_F(SettingsEditorTest, ReadOnlyFileIsToldAtOnce) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  chmod((dir + "/TOLLDOOR.CFG").c_str(), 0444);
  door_settings before = context.settings;
  type("x");
  edit_settings(rt, context.settings);
  EXPECT_BYTES_EQ("\r\r\nCan Not Write TOLLDOOR.CFG - the settings were not changed.\r\r\n" + PAUSE,
                  take_output());
  expect_unchanged(before);
}

// A directory in the place of TOLLDOOR.CFG cannot be replaced by the new
// file, even by root: every answer is dropped and the sysop is told.
TEST_F(SettingsEditorTest, FileThatCannotBeReplacedChangesNothing) {
  unlink((dir + "/TOLLDOOR.CFG").c_str());
  mkdir((dir + "/TOLLDOOR.CFG").c_str(), 0755);
  door_settings before = context.settings;
  type("0\r0\r50\r50\rx\r\r\r0\r");
  type("x");
  edit_settings(rt, context.settings);
  std::string out = take_output();
  EXPECT_BYTES_EQ("\r\r\nCan Not Write TOLLDOOR.CFG - the settings were not changed.\r\r\n" + PAUSE,
                  out.substr(out.rfind("\r\r\nCan Not")));
  expect_unchanged(before);
  EXPECT_TRUE(temporary_files().empty()) << "the temporary file is left";
  std::string log = file("TOLLERR.LOG");
  EXPECT_TRUE(
      log.ends_with(": Settings not changed: TOLLDOOR.CFG cannot be written: Is a directory\r\n"))
      << support::escape_bytes(log);
}

// No room for the new file: every answer is dropped, the old file stays
// whole and no part-written temporary file is left.
TEST_F(SettingsEditorTest, NewFileThatCannotBeWrittenChangesNothing) {
  small_disk disk(dir + "/disk", 16 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  write("disk/TOLLDOOR.CFG", OLD_FILE);
  ASSERT_EQ(0, chdir(disk.path.c_str()));
  disk.fill();
  door_settings before = context.settings;
  type("0\r0\r50\r50\rx\r\r\r0\r");
  type("x");
  edit_settings(rt, context.settings);
  EXPECT_NE(std::string::npos,
            take_output().find("Can Not Write TOLLDOOR.CFG - the settings were not changed."));
  expect_unchanged(before);
  EXPECT_BYTES_EQ(OLD_FILE, file("disk/TOLLDOOR.CFG"));
  EXPECT_TRUE(temporary_files("disk").empty());
}

// The temporary file is always a new one: a link under the node's old
// temporary name is not written through. One left by a killed door is
// removed.
TEST_F(SettingsEditorTest, LinkUnderTheTemporaryNameIsNotFollowed) {
  write("victim", "the sysop's file\r\n");
  write("TDCFG001.TMP.99-0", "half a file");
  ASSERT_TRUE(exists("TDCFG001.TMP.99-0"));
  ASSERT_EQ(0, symlink("victim", (dir + "/TDCFG001.TMP").c_str()));
  type("0\r1\r50\r30\r\r\r\r0\r");
  type("x");
  edit_settings(rt, context.settings);
  EXPECT_BYTES_EQ("the sysop's file\r\n", file("victim"));
  EXPECT_BYTES_EQ(
      "0\r\r\n1\r\r\n50\r\r\n30\r\r\ntolldoor.log\r\r\ntolldoor.nfo\r\r\nbadcodes.log\r\r\n0\r\r\n",
      file("TOLLDOOR.CFG"));
  EXPECT_EQ(std::vector<std::string>{"TDCFG001.TMP"}, temporary_files());  // the link only
}

TEST_F(SettingsEditorTest, NothingBelowLevel90) {
  rt.session.security_level = 89;
  edit_settings(rt, context.settings);  // no key is scripted: a question would throw
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_BYTES_EQ(OLD_FILE, file("TOLLDOOR.CFG"));
}

}  // namespace
