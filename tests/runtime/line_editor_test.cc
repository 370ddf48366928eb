#include "runtime/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/runtime_fixture.h"

namespace {

// ---- the bytes a caller's terminal receives -------------------------------

std::string times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}
std::string spaces(int n) { return std::string(size_t(n), ' '); }
std::string left(int n) { return "\x1b[" + std::to_string(n) + "D"; }
std::string right(int n) { return "\x1b[" + std::to_string(n) + "C"; }

const std::string LEFT = "\x1b[D";    // one column, as Left and ESC [ D write it
const std::string RIGHT = "\x1b[C";
const std::string ERASE_REST = "\x1b[s\x1b[K\x1b[u";
const std::string RUBOUT = "\b \b";
const std::string NORMAL = "\x1b[0m";
const std::string FIELD_ON = "\x1b[1m\x1b[44m";  // bright white on blue, from attribute 7
const std::string RED = "\x1b[31m";
const std::string LF = "\r\n";      // a line feed goes out as CR LF
const std::string ENTER = "\r\r\n";  // Enter's CR, then its line feed

// The insert mark at the right edge, drawn from attribute 7 or inside a field.
std::string mark(int columns) {
  return "\x1b[s" + right(columns) + "\x1b[5m\x1b[1m\xb0" + NORMAL + "\x1b[u";
}
std::string field_mark(int columns) {
  return "\x1b[s" + right(columns) + "\x1b[5m\xb0" + NORMAL + FIELD_ON + "\x1b[u";
}
std::string unmark(int columns) { return "\x1b[s" + right(columns) + "\x1b[K\x1b[u"; }

// An empty field of n places, drawn from attribute 7 on a colour terminal.
std::string field(int n) { return FIELD_ON + spaces(n) + left(n); }

// Keys: control keys spelt out so the rows read as typing.
const std::string HOME = "\x02";
const std::string END = "\x05";
const std::string KEY_LEFT = "\x1d";
const std::string KEY_RIGHT = "\x06";
const std::string CTRL_A = "\x01";
const std::string CTRL_D = "\x04";
const std::string CTRL_G = "\x07";
const std::string CTRL_N = "\x0e";
const std::string CTRL_R = "\x12";
const std::string CTRL_U = "\x15";
const std::string CTRL_P = "\x10";
const std::string CTRL_V = "\x16";
const std::string CTRL_W = "\x17";
const std::string CTRL_X = "\x18";
const std::string CTRL_Y = "\x19";
const std::string CTRL_BACKSLASH = "\x1c";
const std::string INSERT = "\x1f";
const std::string DEL = "\x7f";

struct line_case {
  const char* name;
  uint8_t terminal;
  uint16_t flags;
  uint16_t maximum;
  std::string keys;
  uint16_t result;
  std::string buffer;      // after the call
  std::string bytes;       // written from the call's start
  std::string start = "";  // the buffer's text before the call
  std::string carry_before = "";
  std::string carry_after = "";
  int64_t pause_ms = 0;  // the terminal's pause between every two bytes of `keys`,
  size_t pause_only_after = std::string::npos;  // or only after this byte
};

class LineEditorTest : public RuntimeTest {
 protected:
  // Each row from a fresh runtime, the terminal at attribute 7 (ANSI).
  void run_cases(const std::vector<line_case>& cases);
};

void LineEditorTest::run_cases(const std::vector<line_case>& cases) {
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    output_reset();
    keys_reset();
    fixture::script.clear();
    fixture::captured.clear();
    session.terminal_flags = c.terminal;
    set_attr(7);
    out_flush();
    fixture::captured.clear();
    snprintf(line_editor.wrap_carry, sizeof line_editor.wrap_carry, "%s", c.carry_before.c_str());
    char buffer[128] = {};
    snprintf(buffer, sizeof buffer, "%s", c.start.c_str());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      bool pause_here = c.pause_only_after == std::string::npos ? i > 0 : i == c.pause_only_after + 1;
      if (pause_here && c.pause_ms > 0) idle(c.pause_ms);
      type(c.keys.substr(i, 1));
    }
    EXPECT_EQ(c.result, get_line(buffer, c.maximum, c.flags));
    EXPECT_BYTES(c.buffer, std::string(buffer));
    EXPECT_BYTES(c.bytes, take_output());
    EXPECT_BYTES(c.carry_after, std::string(line_editor.wrap_carry));
    EXPECT_TRUE(fixture::script.empty()) << "keys left over";
  }
}

// ---- the start of a line, fields, and how Enter ends it --------------------

TEST_F(LineEditorTest, FieldsStartingTextAndEnter) {
  run_cases({
      {"empty field on colour, Enter", TERM_COLOUR, IN_FIELD, 7, "\r", 0, "", field(7) + NORMAL + ENTER},
      {"typing in a field, upper-cased", TERM_COLOUR, IN_FIELD | IN_UPPER, 7, "ab1\r", 3, "AB1",
       field(7) + "AB1" + NORMAL + ENTER},
      // 0x1F on monochrome is black on white, bright.
      {"field on mono", TERM_MONO, IN_FIELD, 3, "x\r", 1, "x",
       "\x1b[1m\x1b[30m\x1b[47m" + spaces(3) + left(3) + "x" + NORMAL + ENTER},
      {"no field without ANSI", TERM_PLAIN, IN_FIELD, 7, "ab\r", 2, "ab", "ab" + ENTER},
      {"IN_EDIT without a field erases the rest of the line", TERM_COLOUR, IN_EDIT, 79, "\r", 4, "abcd",
       "abcd" + ERASE_REST + ENTER, "abcd"},
      {"IN_EDIT in a field", TERM_COLOUR, IN_FIELD | IN_EDIT, 7, "3\r", 3, "123", field(7) + "12" + "3" + NORMAL + ENTER,
       "12"},
      {"IN_EDIT text cut to the maximum", TERM_PLAIN, IN_EDIT, 3, "\r", 3, "abc", "abc" + ENTER, "abcdef"},
      {"without IN_EDIT the buffer's text is not used", TERM_PLAIN, 0, 5, "x\r", 1, "x", "x" + ENTER, "old"},
      {"IN_NO_NEWLINE", TERM_PLAIN, IN_NO_NEWLINE, 5, "hi\r", 2, "hi", "hi"},
      {"IN_CODES ends with CR alone", TERM_PLAIN, IN_CODES, 10, "hi\r", 2, "hi", "hi\r"},
      {"typing past the maximum is ignored", TERM_PLAIN, 0, 3, "abcd\r", 3, "abc", "abc" + ENTER},
      // A maximum above 80 would let the line outgrow the caller's buffer.
      {"maximum above 80 taken as 80", TERM_PLAIN, 0, 200, std::string(81, 'x') + "\r", 80, std::string(80, 'x'),
       std::string(80, 'x') + ENTER},
      {"the carried word starts the line", TERM_PLAIN, 0, 20, " over\r", 10, "foxes over", "foxes over" + ENTER, "",
       "foxes"},
      {"the carried word, then the text to edit", TERM_PLAIN, IN_EDIT, 20, "\r", 8, "foxes ov", "foxes ov" + ENTER,
       " ov", "foxes"},
  });
}

// ---- the plain terminal: backspace and space only --------------------------

TEST_F(LineEditorTest, WithoutAnsi) {
  run_cases({
      {"backspace rubs out", TERM_PLAIN, 0, 10, "abc\b\bd\r", 2, "ad", "abc" + RUBOUT + RUBOUT + "d" + ENTER},
      {"Left does nothing", TERM_PLAIN, 0, 10, "ab" + KEY_LEFT + "c\r", 3, "abc", "abc" + ENTER},
      {"a sequence types nothing", TERM_PLAIN, 0, 10, "ab\x1b[Dc\x1b[5~\x1bOH\r", 3, "abc", "abc" + ENTER},
      {"Ctrl-X", TERM_PLAIN, 0, 10, "abc" + CTRL_X + "z\r", 1, "z", "abc" + times(RUBOUT, 3) + "z" + ENTER},
      {"Ctrl-Y needs ANSI", TERM_PLAIN, 0, 10, "ab" + CTRL_Y + "\r", 2, "ab", "ab" + ENTER},
      {"Ctrl-W rubs out the spaces and the word", TERM_PLAIN, 0, 20, "ab cd  " + CTRL_W + "\r", 3, "ab ",
       "ab cd  " + times(RUBOUT, 4) + ENTER},
      {"Ctrl-R blanks to column 79", TERM_PLAIN, 0, 10, "ab" + CTRL_R + "\r", 2, "ab",
       "ab\b\bab" + spaces(77) + std::string(77, '\b') + ENTER},
  });
}

// ---- moving and deleting inside the text (ANSI) -----------------------------

TEST_F(LineEditorTest, CursorKeysAndDeletions) {
  run_cases({
      {"Left, Right and the remote Right", TERM_COLOUR, 0, 10, "abc" + KEY_LEFT + KEY_LEFT + "\x1b[C" + "X\r", 3, "abX",
       "abc" + LEFT + LEFT + RIGHT + "X" + ENTER},
      {"Home and End", TERM_COLOUR, 0, 10, "abc" + HOME + "X" + END + "Y\r", 4, "XbcY",
       "abc" + left(3) + "X" + right(2) + "Y" + ENTER},
      {"movement stops at the edges", TERM_COLOUR, 0, 10, "ab" + KEY_RIGHT + CTRL_N + HOME + CTRL_BACKSLASH + KEY_LEFT + "\r",
       2, "ab", "ab" + left(2) + ENTER},
      {"backspace inside", TERM_COLOUR, 0, 10, "abcd" + KEY_LEFT + KEY_LEFT + "\b\r", 3, "acd",
       "abcd" + LEFT + LEFT + "\bcd " + left(3) + ENTER},
      {"DEL inside", TERM_COLOUR, 0, 10, "abcd" + KEY_LEFT + KEY_LEFT + KEY_LEFT + DEL + "\r", 3, "acd",
       "abcd" + times(LEFT, 3) + "cd " + left(3) + ENTER},
      {"DEL on the last character", TERM_COLOUR, 0, 10, "abcd" + KEY_LEFT + DEL + "\r", 3, "abc",
       "abcd" + LEFT + " " + left(1) + ENTER},
      {"Ctrl-D takes the word and its spaces", TERM_COLOUR, 0, 20, "one two  three" + HOME + CTRL_N + CTRL_D + "\r", 9,
       "one three", "one two  three" + left(14) + right(4) + spaces(5) + left(5) + "three" + spaces(5) + left(10) + ENTER},
      {"Ctrl-W takes the word before and the spaces", TERM_COLOUR, 0, 20, "one two  three" + CTRL_BACKSLASH + CTRL_W + "\r",
       9, "one three", "one two  three" + left(5) + "\b\b\b\b\b" + "three" + spaces(5) + left(10) + ENTER},
      {"Ctrl-X inside", TERM_COLOUR, 0, 10, "abcd" + KEY_LEFT + KEY_LEFT + CTRL_X + "z\r", 1, "z",
       "abcd" + LEFT + LEFT + "  " + times(RUBOUT, 4) + "z" + ENTER},
      {"Ctrl-Y drops the rest", TERM_COLOUR, 0, 10, "abcd" + KEY_LEFT + KEY_LEFT + CTRL_Y + "\r", 2, "ab",
       "abcd" + LEFT + LEFT + ERASE_REST + ENTER},
      {"Ctrl-R with the cursor inside", TERM_COLOUR, 0, 10, "abc" + KEY_LEFT + CTRL_R + "\r", 3, "abc",
       "abc" + LEFT + "\b\babc" + ERASE_REST + left(1) + ENTER},
  });
}

// ---- keys of today's terminals at the code and level prompts ----------------

// The Right, Left, Home, End, Delete and Insert keys as terminals send them.
const std::string T_RIGHT = "\x1b[C";
const std::string T_LEFT = "\x1b[D";
const std::string T_HOME = "\x1b[1~";
const std::string T_END = "\x1b[4~";
const std::string T_DELETE = "\x1b[3~";
const std::string T_INSERT = "\x1b[2~";
const std::string T_UP = "\x1b[A";
const std::string BACKSPACE_DEL = "\x7f";  // what most terminals send for Backspace

// The code prompt: seven places in a field on a colour terminal.
TEST_F(LineEditorTest, TerminalKeysAtTheCodePrompt) {
  const uint16_t F = IN_FIELD;
  const std::string CODE = field(7);
  run_cases({
      // Typing overwrites: Home then "a" replaces the "x".
      {"Home, End, Left and Right", TERM_COLOUR, F, 7,
       "xbcd" + T_HOME + "a" + T_END + "e" + T_LEFT + T_LEFT + T_RIGHT + "\r", 5, "abcde",
       CODE + "xbcd" + left(4) + "a" + right(3) + "e" + LEFT + LEFT + RIGHT + NORMAL + ENTER},
      {"the other Home and End forms", TERM_COLOUR, F, 7,
       "xbc\x1b[H" "a\x1b[F" "d\x1b[7~" "\x1bOF" "e\x1bOH" "\x1b[8~" "f\r", 6, "abcdef",
       CODE + "xbc" + left(3) + "a" + right(2) + "d" + left(4) + right(4) + "e" + left(5) + right(5) + "f" + NORMAL +
           ENTER},
      {"Delete inside the text", TERM_COLOUR, F, 7, "abXc" + T_LEFT + T_LEFT + T_DELETE + "\r", 3, "abc",
       CODE + "abXc" + LEFT + LEFT + "c " + left(2) + NORMAL + ENTER},
      {"Insert, then typing inside", TERM_COLOUR, F, 7, "ac" + T_LEFT + T_INSERT + "b\r", 3, "abc",
       CODE + "ac" + LEFT + field_mark(79) + "cc" + left(2) + "b" + "\b\babc" + ERASE_REST + left(1) + NORMAL +
           ENTER},
      {"Up, Down, page and function keys type nothing", TERM_COLOUR, F, 7,
       "a" + T_UP + "\x1b[B\x1b[5~\x1b[6~\x1bOP\x1b[15~\x1b[24;80R\x1b[?25hb\r", 2, "ab", CODE + "ab" + NORMAL + ENTER},
      {"a modifier parameter", TERM_COLOUR, F, 7, "ab\x1b[1;5D" "X\r", 2, "aX", CODE + "ab" + LEFT + "X" + NORMAL + ENTER},
      {"ESC then an ordinary key types it", TERM_COLOUR, F, 7, "\x1bx\r", 1, "x", CODE + "x" + NORMAL + ENTER},
      {"ESC ESC [ D: the second ESC starts the sequence", TERM_COLOUR, F, 7, "ab\x1b\x1b[DX\r", 2, "aX",
       CODE + "ab" + LEFT + "X" + NORMAL + ENTER},
      {"an overlong parameter list is dropped whole", TERM_COLOUR, F, 7, "a\x1b[" + std::string(40, '1') + "~b\r", 2,
       "ab", CODE + "ab" + NORMAL + ENTER},
      {"a sequence broken by Enter: the Enter counts", TERM_COLOUR, F, 7, "ab\x1b[1\r", 2, "ab", CODE + "ab" + NORMAL + ENTER},
      {"the key after ESC still meets the call's filter", TERM_COLOUR, IN_DIGITS, 10, "\x1bx1\r", 1, "1", "1" + ENTER},
      // Each byte in a read of its own, 0.4 s apart: still one key each.
      {"sequences split across reads below the pause bound", TERM_COLOUR, F, 7, "ab" + T_HOME + "X" + T_END + "Y\r", 3,
       "XbY", CODE + "ab" + left(2) + "X" + right(1) + "Y" + NORMAL + ENTER, "", "", "", 400},
      // 0.6 s after ESC [ the sequence is given up; what follows is typing.
      {"a sequence cut off by a long pause", TERM_COLOUR, F, 7, "a\x1b[3~\r", 3, "a3~", CODE + "a3~" + NORMAL + ENTER,
       "", "", "", 600, 2},
      // A lone ESC is the Escape key, which does nothing in a field.
      {"ESC, then a long pause", TERM_COLOUR, F, 7, "a\x1b[3~\r", 4, "a[3~", CODE + "a[3~" + NORMAL + ENTER, "", "",
       "", 600, 1},
  });
}

// The level prompt: one place; no fragment of a sequence answers it.
TEST_F(LineEditorTest, TerminalKeysAtTheLevelPrompt) {
  const uint16_t F = IN_FIELD;
  const std::string LEVEL = field(1);
  run_cases({
      {"Up, then the choice", TERM_COLOUR, F, 1, T_UP + "2\r", 1, "2", LEVEL + "2" + NORMAL + ENTER},
      {"Home and End with parameters type no digit", TERM_COLOUR, F, 1, T_HOME + T_END + "\x1b[1;2H\x1b[15~3\r", 1, "3",
       LEVEL + "3" + NORMAL + ENTER},
      {"Backspace corrects the choice", TERM_COLOUR, F, 1, "4" + BACKSPACE_DEL + "3\r", 1, "3",
       LEVEL + "4" + RUBOUT + "3" + NORMAL + ENTER},
      {"without ANSI the keys do nothing", TERM_PLAIN, F, 1, T_LEFT + T_HOME + "5" + T_LEFT + "\r", 1, "5", "5" + ENTER},
  });
}

// ---- Backspace as DEL: at the end it rubs out the character before ----------

TEST_F(LineEditorTest, BackspaceSentAsDel) {
  const std::string BS = BACKSPACE_DEL;
  run_cases({
      {"at the end, ANSI", TERM_COLOUR, 0, 10, "abc" + BS + BS + "d\r", 2, "ad", "abc" + RUBOUT + RUBOUT + "d" + ENTER},
      {"at the end, without ANSI", TERM_PLAIN, 0, 10, "abc" + BS + "d\r", 3, "abd", "abc" + RUBOUT + "d" + ENTER},
      {"at the end of a field", TERM_COLOUR, IN_FIELD, 7, "ab" + BS + "\r", 1, "a",
       field(7) + "ab" + RUBOUT + NORMAL + ENTER},
      {"in the middle it deletes at the cursor", TERM_COLOUR, 0, 10, "abcd" + KEY_LEFT + KEY_LEFT + BS + "\r", 3, "abd",
       "abcd" + LEFT + LEFT + "d " + left(2) + ENTER},
      {"at the start it deletes at the cursor", TERM_COLOUR, 0, 10, "abc" + HOME + BS + "\r", 2, "bc",
       "abc" + left(3) + "bc " + left(3) + ENTER},
      {"on an empty line it does nothing", TERM_PLAIN, 0, 10, BS + "a\r", 1, "a", "a" + ENTER},
      {"on an empty line with IN_EMPTY_EXIT", TERM_PLAIN, IN_EMPTY_EXIT, 10, "a" + BS, 0, "", "a" + RUBOUT},
  });
}

// ---- tab stops, the input filters -------------------------------------------

TEST_F(LineEditorTest, TabsAndFilters) {
  run_cases({
      {"tab from 5 to 8, then from 8 to 12", TERM_PLAIN, 0, 20, "abcde\t\tx\r", 13, "abcde       x",
       "abcde" + spaces(3) + spaces(4) + "x" + ENTER},
      {"tab never passes the maximum", TERM_PLAIN, 0, 6, "abcde\t\t\r", 6, "abcde ", "abcde " + ENTER},
      {"IN_CAPITALISE", TERM_PLAIN, IN_CAPITALISE, 25, "mARY-jo smith\r", 13, "Mary-Jo Smith", "Mary-Jo Smith" + ENTER},
      {"IN_CAPITALISE after . and _", TERM_PLAIN, IN_CAPITALISE, 25, "a.b_cD\r", 6, "A.B_Cd", "A.B_Cd" + ENTER},
      {"IN_DIGITS", TERM_PLAIN, IN_DIGITS, 10, "a1b2\r", 2, "12", "12" + ENTER},
      {"IN_LETTERS", TERM_PLAIN, IN_LETTERS, 10, "a1b2\r", 2, "ab", "ab" + ENTER},
  });
}

// ---- IN_EMPTY_EXIT ------------------------------------------------------------

TEST_F(LineEditorTest, EmptyExit) {
  run_cases({
      {"backspace on the empty line", TERM_PLAIN, IN_EMPTY_EXIT, 10, "\b", 0, "keep", "", "keep"},
      {"rubbing out the last character", TERM_PLAIN, IN_EMPTY_EXIT, 10, "a\b", 0, "keep", "a" + RUBOUT, "keep"},
      {"Enter on the empty line ends it as usual", TERM_PLAIN, IN_EMPTY_EXIT, 10, "\r", 0, "", ENTER, "keep"},
  });
}

// ---- word wrap ---------------------------------------------------------------

TEST_F(LineEditorTest, WordWrap) {
  run_cases({
      {"the word being typed goes on", TERM_PLAIN, IN_WRAP, 20, "the quick brown foxes", 15, "the quick brown",
       "the quick brown foxe" + times(RUBOUT, 5) + LF, "", "", "foxes"},
      {"a single long word stays; only the key goes on", TERM_PLAIN, IN_WRAP, 20, "abcdefghijklmnopqrstu", 20,
       "abcdefghijklmnopqrst", "abcdefghijklmnopqrst" + LF, "", "", "u"},
      {"a space at the maximum ends the line and is dropped", TERM_PLAIN, IN_WRAP, 20, "abcdefghij klmnopqrs ", 20,
       "abcdefghij klmnopqrs", "abcdefghij klmnopqrs" + LF},
      {"a space before the middle does not cut", TERM_PLAIN, IN_WRAP, 20, "ab cdefghijklmnopqrst", 20,
       "ab cdefghijklmnopqrs", "ab cdefghijklmnopqrs" + LF, "", "", "t"},
      {"a space at the middle cuts", TERM_PLAIN, IN_WRAP, 20, "abcdefghij klmnopqrst", 10, "abcdefghij",
       "abcdefghij klmnopqrs" + times(RUBOUT, 10) + LF, "", "", "klmnopqrst"},
      // The redraw starts from the cut, where the screen cursor is; from
      // the maximum it would run 4 places back into whatever was before
      // the line.
      {"a code in the line is redrawn from the cut", TERM_COLOUR, IN_WRAP | IN_CODES, 10, "ab" + CTRL_A + "rcd efgh", 6,
       "ab\1rcd", "ab\1rcd efg" + times(RUBOUT, 4) + std::string(6, '\b') + "ab" + RED + "cd" + ERASE_REST + LF, "", "",
       "efgh"},
  });
}

TEST_F(LineEditorTest, NextLineStartsWithTheCarriedWord) {
  session.terminal_flags = TERM_PLAIN;
  char buffer[21];
  type("the quick brown foxes over\r");
  EXPECT_EQ(15, get_line(buffer, 20, IN_WRAP));
  EXPECT_STREQ("the quick brown", buffer);
  take_output();
  EXPECT_EQ(10, get_line(buffer, 20, IN_WRAP));
  EXPECT_STREQ("foxes over", buffer);
  EXPECT_BYTES("foxes over" + ENTER, take_output());
  EXPECT_STREQ("", line_editor.wrap_carry);
}

// ---- centring ----------------------------------------------------------------

TEST_F(LineEditorTest, Centring) {
  run_cases({
      {"hello in 25", TERM_PLAIN, 0, 25, "hello" + CTRL_V, 15, spaces(10) + "hello",
       "hello\b\b\b\b\b" + spaces(10) + "hello" + LF},
      {"in a field, the attribute goes back to normal", TERM_COLOUR, IN_FIELD, 9, "abc" + CTRL_V, 6, "   abc",
       field(9) + "abc\b\b\b   abc" + NORMAL + LF},
      // Codes take room in the buffer but not on the screen: (14 - 8) / 2
      // would be 3 spaces and 15 bytes; the padding shrinks to fit.
      {"codes: the padding shrinks to fit", TERM_COLOUR, IN_CODES, 14, CTRL_A + "r" + CTRL_A + "h12345678" + CTRL_V, 14,
       "  \1r\1h12345678",
       "\1r\1h12345678" + std::string(12, '\b') + "  " + RED + "\x1b[1m12345678" + ERASE_REST + left(2) + LF},
      {"codes filling the maximum: no padding at all", TERM_COLOUR, IN_CODES, 10, CTRL_A + "r12345678" + CTRL_V, 10,
       "\1r12345678", "\1r12345678" + std::string(10, '\b') + RED + "12345678" + ERASE_REST + LF},
  });
}

// ---- insert mode ---------------------------------------------------------------

TEST_F(LineEditorTest, InsertMode) {
  run_cases({
      {"insert in the middle; Enter redraws without the mark", TERM_COLOUR, 0, 10,
       "acd" + KEY_LEFT + KEY_LEFT + INSERT + "b\r", 4, "abcd",
       "acd" + LEFT + LEFT + mark(79) + "ccd" + left(3) + "b" + "\b\babcd" + ERASE_REST + left(2) + ENTER},
      {"insert mode cannot start at the end", TERM_COLOUR, 0, 10, "ab" + INSERT + "c\r", 3, "abc", "abc" + ENTER},
      {"leaving insert mode redraws", TERM_COLOUR, 0, 10, "abc" + KEY_LEFT + INSERT + INSERT + "\r", 3, "abc",
       "abc" + LEFT + mark(78) + "\b\babc" + ERASE_REST + left(1) + ENTER},
      // Typing at the last place ends insert mode; the mark must not stay
      // on the screen after it (nothing else would take it away).
      {"insert at the end of a full field", TERM_COLOUR, IN_FIELD, 4, "abcd" + KEY_LEFT + KEY_LEFT + INSERT + "XY\r", 4,
       "abXY",
       field(4) + "abcd" + LEFT + LEFT + field_mark(78) + "cc" + left(2) + "X" + "c" + left(1) + "  \b\b" + "Y" +
           unmark(76) + NORMAL + ENTER},
      // With the cursor moved to the end, nothing moves: no byte beyond the
      // text is written, and the cursor is not moved back.
      {"insert mode with the cursor moved to the end", TERM_COLOUR, 0, 10, "ab" + KEY_LEFT + INSERT + END + "c\r", 3,
       "abc", "ab" + LEFT + mark(79) + right(1) + "c" + "\b\b\babc" + ERASE_REST + ENTER},
      // Ctrl-R's erase to the end of the line takes the mark; insert mode
      // is still on, so it comes back.
      {"Ctrl-R in insert mode keeps the mark", TERM_COLOUR, 0, 10, "abc" + KEY_LEFT + INSERT + CTRL_R + "\r", 3, "abc",
       "abc" + LEFT + mark(78) + "\b\babc" + ERASE_REST + left(1) + mark(78) + "\b\babc" + ERASE_REST + left(1) + ENTER},
      {"tab in insert mode pushes the text and redraws", TERM_COLOUR, 0, 12,
       "abcd" + HOME + KEY_RIGHT + INSERT + "\t\r", 7, "a   bcd",
       "abcd" + left(4) + RIGHT + mark(79) + "   " + "\b\b\b\ba   bcd" + ERASE_REST + left(3) + mark(76) +
           "\b\b\b\ba   bcd" + ERASE_REST + left(3) + ENTER},
      {"Ctrl-V in insert mode takes the mark first", TERM_COLOUR, 0, 10, "ab" + KEY_LEFT + INSERT + CTRL_V, 6, "    ab",
       "ab" + LEFT + mark(79) + unmark(79) + "\b" + "    ab" + LF},
      {"insert mode needs ANSI", TERM_PLAIN, 0, 10, "ab" + INSERT + "c\r", 3, "abc", "abc" + ENTER},
  });
}

// ---- attribute codes and BEL (IN_CODES) -------------------------------------------

TEST_F(LineEditorTest, Codes) {
  run_cases({
      {"Ctrl-A enters a code; Enter shows it in effect", TERM_COLOUR, IN_CODES, 10, CTRL_A + "rhi\r", 4, "\1rhi",
       "\1rhi\b\b\b\b" + RED + "hi" + ERASE_REST + "\r"},
      // The length returned is the line as typed, before the bad code goes.
      {"an invalid code is removed", TERM_PLAIN, IN_CODES, 10, CTRL_A + "qab\r", 4, "ab",
       "\1qab\b\b\b\bab  " + spaces(75) + std::string(75, '\b') + "\r"},
      {"no code in the last three places", TERM_PLAIN, IN_CODES, 4, "ab" + CTRL_A + "c\r", 3, "abc", "abc\r"},
      // With the bound computed unsigned, a maximum below 3 would let a
      // code in at any place and the line grow past the maximum.
      {"no code at all in a maximum of 2", TERM_PLAIN, IN_CODES, 2, CTRL_A + CTRL_A + CTRL_A + "x\r", 1, "x", "x\r"},
      {"Ctrl-A and Ctrl-G mean nothing without IN_CODES", TERM_PLAIN, 0, 10, CTRL_A + CTRL_G + "a\r", 1, "a",
       "a" + ENTER},
      {"Ctrl-G puts a BEL in the line", TERM_PLAIN, IN_CODES, 10, "a" + CTRL_G + "b\r", 3, "a\ab", "a\ab\r"},
      {"Ctrl-G in insert mode shows the moved text", TERM_COLOUR, IN_CODES, 10, "ab" + KEY_LEFT + INSERT + CTRL_G + "\r",
       3, "a\ab", "ab" + LEFT + mark(79) + "bb" + left(2) + "\a" + "\b\ba\ab" + ERASE_REST + left(1) + "\r"},
  });
}

// ---- the node hooks while a line is typed ---------------------------------------

struct hook_case {
  const char* name;
  uint8_t terminal;
  uint16_t flags;
  std::string hook_key;
  std::string bytes;
};

// The hooks run inside the wait for a key; afterwards the interrupted line,
// prompt and field included, is written again and typing goes on. In a
// field, the attribute must still be known to be the field's afterwards, or
// Enter would not set it back to normal.
TEST_F(LineEditorTest, NodeHooksShowTheLineAgain) {
  const std::string code_line = "Code: " + field(7) + "AB";
  // There is no node file here: the list finds no other node, and the
  // message dialogue cannot read this node's record first.
  const std::string no_nodes = "\r\nNo other active nodes.\r\r\n";
  const std::string no_record = "\aError unlocking and reading NODE.DAB\r\r\n";
  const hook_case cases[] = {
      {"Ctrl-U on a plain terminal", TERM_PLAIN, IN_UPPER, CTRL_U,
       "Code: AB\r\n" + no_nodes + "\r\nCode: ABC" + ENTER},
      {"Ctrl-P on a plain terminal", TERM_PLAIN, IN_UPPER, CTRL_P,
       "Code: AB\r\n" + no_record + no_nodes + "\r\nCode: ABC" + ENTER},
      {"Ctrl-U in a colour field", TERM_COLOUR, IN_FIELD | IN_UPPER, CTRL_U,
       code_line + "\r\n\r\n" + NORMAL + "No other active nodes.\r\r\n\r\n" + code_line + "C" + NORMAL +
           ENTER},
  };
  for (const hook_case& c : cases) {
    SCOPED_TRACE(c.name);
    output_reset();
    keys_reset();
    start_terminal(c.terminal);
    out_char('\n');  // a fresh screen line
    take_output();
    out_text("Code: ");
    type("ab" + c.hook_key + "c\r");
    char buffer[8];
    EXPECT_EQ(3, get_line(buffer, 7, c.flags));
    EXPECT_STREQ("ABC", buffer);
    EXPECT_BYTES(c.bytes, take_output());
    EXPECT_EQ(0, keys.line_stack_depth);
  }
}

}  // namespace
