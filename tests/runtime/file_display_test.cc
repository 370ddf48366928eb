#include "runtime/file_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "tests/runtime/host_scratch.h"

namespace {

using namespace support;

class FileDisplayTest : public HostTest {
 protected:
  // A file under the scratch directory, its path given in lower case (the
  // scratch directory's own name included) so that only the upper-casing
  // and the case-blind lookup find it.
  std::string lower_path(const std::string& name, const std::string& bytes) {
    host::write_all(root + "/" + name, bytes);
    std::string path = root + "/" + name;
    for (char& c : path) c = char(std::tolower(uint8_t(c)));
    return path;
  }
  static std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(uint8_t(c)));
    return text;
  }
};

struct name_case {
  const char* name;
  size_t width;  // name_length of the file
  uint16_t user;
  const char* expected;
};

// USER/NAME.DAT holds THE SYSOP, JOE CALLER, a deleted user and a name that
// fills its whole record.
const name_case name_cases[] = {
    {"first record, 25 wide", 25, 1, "THE SYSOP"},
    {"second record starts at byte 27", 25, 2, "JOE CALLER"},
    {"deleted user", 25, 3, "DELETED USER"},
    {"25 characters without padding", 25, 4, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
    {"record at the end of the file", 25, 5, "UNKNOWN USER"},
    {"record past the end", 25, 6, "UNKNOWN USER"},
    {"second record starts at byte 32", 30, 2, "JOE CALLER"},
    {"deleted user, 30 wide", 30, 3, "DELETED USER"},
    {"30 characters cut to 25", 30, 4, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
    {"record at the end, 30 wide", 30, 5, "UNKNOWN USER"},
};

TEST_F(FileDisplayTest, UserNames) {
  for (const name_case& c : name_cases) {
    SCOPED_TRACE(c.name);
    set_names({"THE SYSOP", "JOE CALLER", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}, c.width);
    EXPECT_STREQ(c.expected, user_name_of(rt, c.user).c_str());
    EXPECT_BYTES_EQ("", take_output());
  }
}

// Whatever the file holds, a name comes back as text: control bytes, the
// code introducer and DEL taken out; a name of nothing else is unknown.
TEST_F(FileDisplayTest, UserNamesComeBackWithoutControlBytes) {
  set_names({"\x01L" + ERASE_SCREEN + "BOB\x7f\xe9", "\x01\x1b\x07\x7f"}, 25);
  EXPECT_STREQ("L[2JBOB\xe9", user_name_of(rt, 1).c_str());
  EXPECT_STREQ("UNKNOWN USER", user_name_of(rt, 2).c_str());
}

TEST_F(FileDisplayTest, ShortLastRecordGivesWhatIsThere) {
  host::write_all(root + "/data/USER/NAME.DAT", host::name_record("THE SYSOP", 25) + "BOB");
  EXPECT_STREQ("BOB", user_name_of(rt, 2).c_str());
}

TEST_F(FileDisplayTest, UserNameErrors) {
  set_names({"THE SYSOP"});
  EXPECT_STREQ("UNKNOWN USER", user_name_of(rt, 0).c_str());
  EXPECT_BYTES_EQ("\ausername: called with zero usernumber\r\r\n", take_output());
  std::filesystem::remove(root + "/data/USER/NAME.DAT");
  EXPECT_STREQ("UNKNOWN USER", user_name_of(rt, 1).c_str());
  EXPECT_BYTES_EQ("\ausername: couldn't open " + root + "/data/USER/NAME.DAT\r\r\n", take_output());
}

TEST_F(FileDisplayTest, ShowsAFileGivenInLowerCaseAndUpperCasesThePath) {
  start_terminal(TERM_COLOUR);
  std::string path = lower_path("INFO.TXT", "\1h\1rHot\1n news\r\n");
  std::string shown = upper(path);
  show_file(rt, path);
  EXPECT_EQ(shown, path);
  EXPECT_BYTES_EQ("\r\n" + BOLD + FG_RED + "Hot" + RESET + " news\r\r\n", take_output());

  char text[256];
  std::snprintf(text, sizeof text, "%s", lower_path("INFO.TXT", "").c_str());
  show_file(rt, text);
  EXPECT_STREQ(shown.c_str(), text);
  EXPECT_BYTES_EQ("\r\n", take_output());  // an empty file: the line feed only
}

// A file is shown by its length, not as a C string; it must end where the
// text of its bytes ends for out_text: at a NUL, and without a code
// introducer that has nothing after it.
TEST_F(FileDisplayTest, FileEndsWhereItsTextEnds) {
  using namespace std::string_literals;
  const std::string files[] = {
      "ab\0cd"s,
      "ab\1"s,
      "ab\1\0\1hx"s,
      "\1h\1\1\1rx\1"s,
      std::string(5000, 'x') + "\0y"s,
      std::string(70000, 'z') + "\1",
  };
  start_terminal(TERM_COLOUR);
  for (const std::string& bytes : files) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
    std::string path = lower_path("INFO.TXT", bytes);
    show_file(rt, path);
    std::string shown = take_output();
    rt.output = output_state{};
    start_terminal(TERM_COLOUR);
    out_char(rt, '\n');
    out_text(rt, bytes.c_str());
    out_flush(rt);
    EXPECT_EQ(take_output(), shown);
  }
}

// An information file drawn in the PC character set reaches a UTF-8 caller
// as the same drawing; the file itself is read byte for byte.
TEST_F(FileDisplayTest, PcCharactersReachAUtf8Caller) {
  start_terminal(TERM_COLOUR);
  rt.session.utf8_terminal = true;
  std::string path = lower_path(
      "INFO.TXT", "\1c\xc9\xcd\xcd\xbb\r\n\xba\x84\x94\xba \xa3\r\n\xc8\xcd\xcd\xbc\r\n");
  show_file(rt, path);
  EXPECT_BYTES_EQ("\r\n" + FG_CYAN +
                      "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97\r\r\n"
                      "\xe2\x95\x91\xc3\xa4\xc3\xb6\xe2\x95\x91 \xc3\xba\r\r\n"
                      "\xe2\x95\x9a\xe2\x95\x90\xe2\x95\x90\xe2\x95\x9d\r\r\n",
                  take_output());
}

TEST_F(FileDisplayTest, MissingFileReportsTheUpperCasedPath) {
  rt.session.terminal_flags = TERM_PLAIN;
  std::string path = root + "/nowhere/info.txt";
  show_file(rt, path);
  EXPECT_BYTES_EQ("\r\nFile not Found: " + upper(root) + "/NOWHERE/INFO.TXT\r\r\n", take_output());
}

// A file cut shorter while it is on the screen (a sysop's editor rewriting
// it in place): the display ends where the file now ends, and the door goes
// on. The cut comes from the output sink when the first bytes go out, at a
// page boundary, so that the next page read is past the file's end.
TEST_F(FileDisplayTest, FileCutShortDuringTheDisplayEndsWhereTheFileNowEnds) {
  rt.session.terminal_flags = TERM_PLAIN;
  std::string text(300000, ' ');  // no line feed: no pause
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  std::string path = lower_path("INFO.TXT", text);
  static std::string cut;
  cut = root + "/INFO.TXT";
  constexpr off_t CUT_AT = 24 * 4096;
  platform.output_sink = [](const uint8_t* data, size_t length) {
    if (fixture::captured.empty() && truncate(cut.c_str(), CUT_AT) != 0) return false;
    return fixture::output_sink(data, length);
  };
  show_file(rt, path);
  out_text(rt, "after");
  EXPECT_BYTES_EQ("\r\n" + text.substr(0, CUT_AT) + "after", take_output());
}

// Ctrl-C at the automatic pause stops the rest of the file; the next output
// is shown.
TEST_F(FileDisplayTest, CtrlCStopsALongDisplayAndTheNextOutputIsNormal) {
  rt.session.terminal_flags = TERM_PLAIN;
  rt.session.screen_rows = 5;
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
  std::string path = lower_path("LONG.TXT", text);
  type("\x03");
  show_file(rt, path);
  EXPECT_EQ(0, rt.output.abort_flag);
  out_text(rt, "after\r\n");
  // The line feed of the display counts as the first of the page. The
  // prompt's erasing is text too, so the abort stops it as well.
  EXPECT_BYTES_EQ("\r\nline 1\r\nline 2\r\nline 3\r\n[Hit a key] after\r\r\n", take_output());
}

// Files up to 64 MiB are shown; a larger one gets the allocation message.
TEST_F(FileDisplayTest, FileAboveTheLimitGetsTheAllocationMessage) {
  rt.session.terminal_flags = TERM_PLAIN;
  std::string big = root + "/BIG.TXT";
  host::write_all(big, "");
  ASSERT_EQ(0, truncate(big.c_str(), (64 << 20) + 1));  // sparse: no disk used
  std::string path = big;
  show_file(rt, path);
  EXPECT_BYTES_EQ("\r\n\a\r\r\nPRINTFILE: Error allocating 67108866 bytes of memory for " +
                      upper(big) + ".\r\r\n",
                  take_output());
  // At the limit itself the file is read; its zero bytes end the text at once.
  ASSERT_EQ(0, truncate(big.c_str(), 64 << 20));
  path = big;
  show_file(rt, path);
  EXPECT_BYTES_EQ("\r\n", take_output());
}

}  // namespace
