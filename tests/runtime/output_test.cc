#include "runtime/interaction.h"

#include <gtest/gtest.h>

#include "tests/fixture/runtime_fixture.h"

namespace {

using namespace support;

class OutputTest : public RuntimeTest {};

struct text_case {
  const char* name;
  uint8_t terminal;
  uint8_t start_attr;
  const char* text;
  std::string expected;
};

// out_text from a known attribute: the codes become ANSI or nothing.
const text_case text_cases[] = {
    {"colour bright red", TERM_COLOUR, 7, "\1h\1rHello\1n", BOLD + FG_RED + "Hello" + RESET},
    // Red maps to white on monochrome, which is already the foreground.
    {"mono bright red", TERM_MONO, 7, "\1h\1rHello\1n", BOLD + "Hello" + RESET},
    {"plain terminal", TERM_PLAIN, 0, "\1h\1rHello\1n", "Hello"},
    {"codes in lower and upper case", TERM_COLOUR, 7, "\1H\1y\1N", BOLD + FG_YELLOW + RESET},
    {"cursor right with ANSI", TERM_COLOUR, 7, "a\1\x84z", "a" + cursor_right(5) + "z"},
    {"cursor right 0 with ANSI", TERM_COLOUR, 7, "\1\x7f", cursor_right(0)},
    {"cursor right without ANSI", TERM_PLAIN, 0, "a\1\x84z", "a     z"},
    {"unknown code consumed", TERM_COLOUR, 7, "a\1qb", "ab"},
    {"trailing introducer dropped", TERM_COLOUR, 7, "ab\1", "ab"},
    {"background blue keeps foreground", TERM_COLOUR, 7, "\1h\0014x", BOLD + BG_BLUE + "x"},
    {"mono background gives black on white", TERM_MONO, 7, "\0014x", FG_BLACK + BG_WHITE + "x"},
    {"blink", TERM_COLOUR, 7, "\1ix", BLINK + "x"},
    {"line feed goes out as CR LF", TERM_PLAIN, 0, "a\nb", "a\r\nb"},
    {"CR LF in text gives CR CR LF", TERM_PLAIN, 0, "a\r\n", "a\r\r\n"},
    {"percent sign unchanged", TERM_PLAIN, 0, "100%", "100%"},
};

TEST_F(OutputTest, TextCodesBecomeAnsiOrNothing) {
  for (const text_case& c : text_cases) {
    SCOPED_TRACE(c.name);
    rt.output = output_state{};
    rt.session.terminal_flags = c.terminal;
    rt.output.current_attr = c.start_attr;
    out_text(rt, c.text);
    EXPECT_BYTES_EQ(c.expected, take_output());
  }
}

struct code_case {
  const char* name;
  uint8_t before;
  char code;
  uint8_t after;
};

// The attribute each code computes from the current one.
const code_case code_cases[] = {
    {"K", 0x1F, 'K', 0x18},
    {"B", 0x07, 'B', 0x01},
    {"G", 0x0F, 'g', 0x0A},
    {"W", 0x01, 'W', 0x07},
    {"H", 0x02, 'h', 0x0A},
    {"I", 0x07, 'I', 0x87},
    {"N", 0x1E, 'N', 0x07},
    {"0", 0x1E, '0', 0x0E},
    {"1", 0x07, '1', 0x47},
    {"3", 0x07, '3', 0x67},
    {"6", 0x07, '6', 0x37},
    {"7", 0x01, '7', 0x71},
    // '-' resets only with intensity, background or blink; '_' only with
    // background or blink.
    {"minus on bright", 0x0E, '-', 0x07},
    {"minus on plain yellow", 0x06, '-', 0x06},
    {"underscore on bright", 0x0E, '_', 0x0E},
    {"underscore on background", 0x1E, '_', 0x07},
};

TEST_F(OutputTest, ApplyCodeComputesAttribute) {
  for (const code_case& c : code_cases) {
    SCOPED_TRACE(c.name);
    rt.output.current_attr = c.before;
    apply_code(rt, uint8_t(c.code));
    EXPECT_EQ(c.after, rt.output.current_attr);
  }
}

TEST_F(OutputTest, SetAttrResetsWhenIntensityOrBlinkGoes) {
  rt.output.current_attr = 0x8E;  // blinking bright yellow
  set_attr(rt, 0x02);
  EXPECT_BYTES_EQ(RESET + FG_GREEN, take_output());
  set_attr(rt, 0x02);  // already there: nothing
  EXPECT_BYTES_EQ("", take_output());
}

TEST_F(OutputTest, SetAttrWritesNothingWithoutAnsi) {
  rt.session.terminal_flags = TERM_PLAIN;
  set_attr(rt, 0x1F);
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_EQ(0, rt.output.current_attr);
}

TEST_F(OutputTest, MenuLineMarksHotKeys) {
  rt.session.terminal_flags = TERM_COLOUR;
  rt.output.current_attr = 7;
  menu_line(rt, "~Quit back to BBS\r\n");
  EXPECT_BYTES_EQ(FG_GREEN + BOLD + FG_WHITE + "Q" + RESET + FG_GREEN + "uit back to BBS\r\r\n" +
                      RESET,
                  take_output());

  rt.session.terminal_flags = TERM_PLAIN;
  menu_line(rt, "~S~Y x~");
  EXPECT_BYTES_EQ("(S)(Y) x~", take_output());
  menu_line(rt, "~");
  EXPECT_BYTES_EQ("~", take_output());
}

TEST_F(OutputTest, StripInvalidCodes) {
  char text[] =
      "a\1qb\1Lc\1pd\1\x85"
      "e\1";
  EXPECT_EQ(5, strip_invalid_codes(text));
  EXPECT_STREQ("ab\1Lc\1pde", text);
}

TEST_F(OutputTest, VisibleLengthSkipsCodes) {
  EXPECT_EQ(12, visible_length("\1_\1r\1h[Hit a key] "));
  EXPECT_EQ(2, visible_length("ab\1"));
}

// The door's messages that carry a path or a name are broken at a blank
// before a line passes 79 visible columns; codes take no column, a line
// end starts the count again, a word longer than a line stays whole (and
// the line ends at the first blank after it).
TEST_F(OutputTest, WrappedLinesBreakAtTheLastBlankBeforeTheEdge) {
  const std::string words_78 = std::string(70, 'a') + " bbbbbbb";  // 78 columns
  const std::string long_word(100, 'p');
  struct row {
    const char* name;
    std::string text, wrapped;
  } rows[] = {
      {"short", "fits", "fits"},
      {"79 columns exactly", words_78 + "c", words_78 + "c"},
      {"80 columns", words_78 + "cd", std::string(70, 'a') + "\r\nbbbbbbbcd"},
      {"a blank where the line is full", words_78 + "c next", words_78 + "c\r\nnext"},
      {"codes take no column", "\1h\1r" + words_78 + "c\1n", "\1h\1r" + words_78 + "c\1n"},
      {"a line end starts again", "\r\n" + words_78 + "c\r\n" + words_78 + "c",
       "\r\n" + words_78 + "c\r\n" + words_78 + "c"},
      // Past the edge, the next blank ends the line at once.
      {"a word longer than a line", "see " + long_word + " now", "see\r\n" + long_word + "\r\nnow"},
      {"three lines",
       std::string(60, 'x') + " " + std::string(60, 'y') + " " + std::string(60, 'z'),
       std::string(60, 'x') + "\r\n" + std::string(60, 'y') + "\r\n" + std::string(60, 'z')},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_BYTES_EQ(r.wrapped, wrap_lines(r.text));
  }
  // Continued lines indented (the error log's display): the indent takes
  // its columns of the line, and its blanks are no place to break.
  const std::string words_74 = std::string(66, 'a') + " bbbbbbb";
  EXPECT_BYTES_EQ(words_78 + "\r\n  " + words_74 + "c\r\n  next",
                  wrap_lines(words_78 + " " + words_74 + "c next", 2));
  // There a word longer than a line is broken at the edge and each part
  // goes on indented, never past 79 columns (the terminal would cut it and
  // show the rest at column 0, like another entry).
  const std::string path(170, 'p');
  EXPECT_BYTES_EQ("log " + path.substr(0, 75) + "\r\n    " + path.substr(75, 75) + "\r\n    " +
                      path.substr(150) + " end",
                  wrap_lines("log " + path + " end", 4));
  rt.session.terminal_flags = TERM_PLAIN;
  out_printf_wrapped(rt, "%s %s", std::string(75, 'w').c_str(), "path/NAME.TXT");
  EXPECT_BYTES_EQ(std::string(75, 'w') + "\r\r\npath/NAME.TXT", take_output());
}

TEST_F(OutputTest, LineBufferKeepsCurrentLine) {
  rt.output.current_attr = 7;
  out_text(rt, "first\nse\1hcond\bX");
  // The escape sequence of \1h is stored like text; the backspace takes one back.
  EXPECT_EQ("se" + BOLD + "conX",
            std::string(reinterpret_cast<char*>(rt.output.line_buffer), rt.output.line_length));
  EXPECT_EQ(7, rt.output.line_start_attr);
  EXPECT_EQ(1, rt.output.line_count);
}

TEST_F(OutputTest, LongLineBufferStartsOver) {
  std::string line(515, 'x');
  line[512] = 'a';
  line[513] = 'b';
  line[514] = 'c';
  rt.session.screen_rows = 0;
  out_plain(rt, line.c_str());
  EXPECT_EQ(3, rt.output.line_length);
  EXPECT_EQ(std::string("abc"), std::string(reinterpret_cast<char*>(rt.output.line_buffer), 3));
}

TEST_F(OutputTest, FullScreenPausesAfterItsLastLine) {
  rt.session.screen_rows = 24;
  rt.session.terminal_flags = TERM_PLAIN;
  type("x");
  for (int i = 0; i < 23; ++i) out_text(rt, "line\n");
  std::string out = take_output();
  // The 23rd line feed brings the pause; the key erases it.
  std::string expected;
  for (int i = 0; i < 23; ++i) expected += "line\r\n";
  expected += "[Hit a key] ";
  for (int i = 0; i < 12; ++i) expected += "\b \b";
  EXPECT_BYTES_EQ(expected, out);
  EXPECT_EQ(0, rt.output.line_count);
}

// The terminal below the pause reads no key: a full page, and the pause
// code, stop its writing right after the byte that asked for the pause,
// which is left as a status; the text after it is written once the pause
// is over. No key is scripted, so a key read here ends the test.
TEST_F(OutputTest, TheTerminalLeavesThePauseAsAStatus) {
  rt.session.screen_rows = 3;
  rt.session.terminal_flags = TERM_PLAIN;
  std::string_view text = "one\ntwo\nthree\1Pfour";
  size_t taken = term_text(rt.output, rt.session, text);
  EXPECT_EQ(text.find("three"), taken);
  EXPECT_TRUE(rt.output.pause_due);
  rt.output.pause_due = false;
  text.remove_prefix(taken);
  taken = term_text(rt.output, rt.session, text);
  EXPECT_EQ(std::string_view("three\1P").size(), taken);
  EXPECT_TRUE(rt.output.pause_due);
  rt.output.pause_due = false;
  EXPECT_EQ(text.size() - taken, term_text(rt.output, rt.session, text.substr(taken)));
  EXPECT_FALSE(rt.output.pause_due);
  EXPECT_BYTES_EQ("one\r\ntwo\r\nthreefour", take_output());
}

// A caller gone is the terminal's status, reported once; the writers above
// it end the visit on it, and while the visit is ending nothing is
// reported and what is written is dropped.
TEST_F(OutputTest, TheTerminalReportsAHangUpOnce) {
  platform.output_sink = [](const uint8_t*, size_t) { return false; };
  term_char(rt.output, rt.session, 'a');
  EXPECT_FALSE(term_flush(rt.output, rt.session));
  EXPECT_TRUE(rt.output.hung_up);
  rt.output.hung_up = false;
  term_char(rt.output, rt.session, 'b');
  EXPECT_TRUE(term_flush(rt.output, rt.session));
  EXPECT_FALSE(rt.output.hung_up);

  rt.output = output_state{};
  EXPECT_EQ(0, end_of_visit([&] {
              out_text(rt, "gone");
              out_flush(rt);
            }));
  EXPECT_EQ(-1, end_of_visit([&] {
    out_text(rt, "dropped");
    out_flush(rt);
  }));

  rt.output = output_state{};
  rt.output.ending = true;
  term_char(rt.output, rt.session, 'c');
  EXPECT_TRUE(term_flush(rt.output, rt.session));
  EXPECT_FALSE(rt.output.hung_up);
  EXPECT_TRUE(rt.output.sink_dead);
}

TEST_F(OutputTest, TinyScreensNeverPause) {
  for (uint8_t rows : {0, 1}) {
    rt.session.screen_rows = rows;
    for (int i = 0; i < 300; ++i) out_char(rt, '\n');
    EXPECT_EQ(std::string::npos, take_output().find("Hit a key"));
  }
}

TEST_F(OutputTest, AbortStopsTextButNotPlain) {
  rt.output.abort_flag = 1;
  out_text(rt, "hidden");
  out_plain(rt, "shown");
  EXPECT_BYTES_EQ("shown", take_output());
}

TEST_F(OutputTest, ClearScreen) {
  rt.session.terminal_flags = TERM_COLOUR;
  rt.output.line_count = 5;
  clear_screen(rt);
  EXPECT_BYTES_EQ(CLS, take_output());
  EXPECT_EQ(0, rt.output.line_count);
  rt.session.terminal_flags = TERM_PLAIN;
  clear_screen(rt);
  EXPECT_BYTES_EQ("\f", take_output());
}

TEST_F(OutputTest, FormattedTextIsCutAt1023Bytes) {
  rt.session.screen_rows = 0;
  std::string big(2000, 'y');
  out_printf(rt, "%s", big.c_str());
  EXPECT_EQ(1023u, take_output().size());
}

}  // namespace

// ---- a UTF-8 caller ---------------------------------------------------------

namespace {

class Utf8OutputTest : public RuntimeTest {};

// Every byte 80h-FFh goes out as its character in UTF-8; everything below
// (text, control characters, the escape sequences of attribute codes) goes
// out unchanged, and the door's own records keep the byte.
TEST_F(Utf8OutputTest, HighBytesGoOutAsUtf8) {
  start_terminal(TERM_COLOUR);
  rt.session.utf8_terminal = true;
  out_text(rt,
           "\1h\xc9\xcd\xbb Caf\x82 \x9c"
           "5 \xe0\xe1 \xb0\xdb \xf8\xfd\xff\a\1n\n");
  EXPECT_BYTES_EQ(BOLD +
                      "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 Caf\xc3\xa9 \xc2\xa3"
                      "5 \xce\xb1\xc3\x9f "
                      "\xe2\x96\x91\xe2\x96\x88 \xc2\xb0\xc2\xb2\xc2\xa0\a" +
                      RESET + "\r\n",
                  take_output());
  out_text(rt, "\x82\x9e");
  EXPECT_EQ(2, rt.output.line_length);
  EXPECT_EQ('\x82', char(rt.output.line_buffer[0]));
  EXPECT_BYTES_EQ("\xc3\xa9\xe2\x82\xa7", take_output());
  // Start-up messages written before the session take the same way.
  out_raw(rt, "2.0 \xe0lpha\n");
  EXPECT_BYTES_EQ("2.0 \xce\xb1lpha\r\n", take_output());
}

// Each of the 128 characters comes back from the caller as the byte it
// went out as: the two directions agree and no two bytes share a character.
TEST_F(Utf8OutputTest, EveryHighByteComesBackAsItself) {
  rt.session.utf8_terminal = true;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char one[2] = {char(byte), 0};
    out_plain(rt, one);
    std::string sent = take_output();
    EXPECT_GE(sent.size(), 2u) << byte;
    type(sent);
    EXPECT_EQ(byte, get_key(rt, 0)) << byte;
  }
}

TEST_F(Utf8OutputTest, WithoutTheOptionBytesAreUnchanged) {
  out_plain(rt, "\xc9\xcd\xbb\x82");
  EXPECT_BYTES_EQ("\xc9\xcd\xbb\x82", take_output());
}

}  // namespace
