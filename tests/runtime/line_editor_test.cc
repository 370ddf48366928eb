/*
 * Checks the line editor get_line byte by byte against a scripted terminal. A row names the
 * terminal kind, the call's flags and the keys typed; run_cases queues those keys, calls get_line
 * once and compares the returned length, the buffer, the bytes written and the word left in
 * wrap_carry. The small string helpers spell the expected terminal output, so a row reads in the
 * order the bytes go out. Rows share one runtime within a test, and run_cases resets the state it
 * names before each row, in an order that keeps setup output out of the comparison. Two tests call
 * get_line themselves, because one needs two calls in a row and the other a prompt in front of the
 * line.
 */
#include "runtime/interaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/runtime_fixture.h"

namespace {

using namespace support;

// ---- the bytes a caller's terminal receives -------------------------------

std::string times(const std::string& text, int n) {
  // A count of zero or less gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}
// The count is converted to size_t, so a negative n would become a huge length and the string
// constructor would throw. The rows pass positive counts.
std::string spaces(int n) { return std::string(size_t(n), ' '); }
// LEFT and RIGHT stand for a single step made by a movement key. left(n) and right(n) stand for a
// jump, or for the way back after text has been rewritten, even where n is 1, as in the row for
// DEL on the last character.
std::string left(int n) { return cursor_left(unsigned(n)); }
std::string right(int n) { return cursor_right(unsigned(n)); }

const std::string LEFT = CURSOR_LEFT;  // one column, as Left and ESC [ D write it
const std::string RIGHT = CURSOR_RIGHT;
// The cursor ends where it began, so a left(n) that follows in a row counts from the end of the
// redrawn text and not from the screen edge.
const std::string ERASE_REST = SAVE_CURSOR + ERASE_EOL + RESTORE_CURSOR;
// Step back, blank the place, step back again: the cursor ends on the blanked place. This fits
// only a deletion at the end of the text; inside it, the rows expect the moved tail to be written
// out instead.
const std::string RUBOUT = "\b \b";
const std::string NORMAL = RESET;
const std::string FIELD_ON = BOLD + BG_BLUE;  // bright white on blue, from attribute 7
const std::string RED = FG_RED;
const std::string LF = "\r\n";       // a line feed goes out as CR LF
// Rows end a line in three ways: ENTER after the Enter key, LF alone when word wrap or Ctrl-V ends
// the line, and a bare CR for Enter under IN_CODES.
const std::string ENTER = "\r\r\n";  // Enter's CR, then its line feed

// The insert mark at the right edge, drawn from attribute 7 or inside a field.
std::string mark(int columns) {
  // The column count is 80 minus the cursor's place in the line, counted from 0: a cursor at place
  // 1 gives 79, at place 2 gives 78, at place 4 gives 76. The save and restore around it bring the
  // cursor back to the text. NORMAL comes before the restore, so typing goes on without blink or
  // bold.
  return SAVE_CURSOR + right(columns) + BLINK + BOLD + "\xb0" + NORMAL + RESTORE_CURSOR;
}
std::string field_mark(int columns) {
  // No BOLD is needed here because the field is already bold. NORMAL is what ends the blink, but
  // it drops the field's colours too, so FIELD_ON has to follow or the next character typed would
  // appear outside the field's colours.
  return SAVE_CURSOR + right(columns) + BLINK + "\xb0" + NORMAL + FIELD_ON + RESTORE_CURSOR;
}
std::string unmark(int columns) {
  // Takes the same column count as the mark, 80 minus the cursor's place at that moment. The erase
  // then starts at the right edge and leaves the text alone.
  return SAVE_CURSOR + right(columns) + ERASE_EOL + RESTORE_CURSOR;
}

// An empty field of n places, drawn from attribute 7 on a colour terminal.
std::string field(int n) { return FIELD_ON + spaces(n) + left(n); }

// Keys: control keys spelt out so the rows read as typing.
const std::string HOME = "\x02";
// Each key is a string of its own, joined to its neighbours with +, because a hex escape takes in
// every hex digit that follows it: "\x05b" in one literal would be the single character 0x5B, not
// End and then b.
const std::string END = "\x05";
const std::string KEY_LEFT = "\x1d";
const std::string KEY_RIGHT = "\x06";
const std::string CTRL_A = "\x01";
const std::string CTRL_D = "\x04";
const std::string CTRL_G = "\x07";
// Goes forward to the start of the next word: from the start of "one two  three" the rows expect
// four columns to the right, onto the t of "two".
const std::string CTRL_N = "\x0e";
const std::string CTRL_R = "\x12";
const std::string CTRL_U = "\x15";
// Together with Ctrl-U this is one of the node hook keys. They act inside the wait for a key and
// add nothing to the line.
const std::string CTRL_P = "\x10";
// Centres the text and also ends the call, so rows that use it have no Enter after it.
const std::string CTRL_V = "\x16";
const std::string CTRL_W = "\x17";
const std::string CTRL_X = "\x18";
const std::string CTRL_Y = "\x19";
// Goes back to the start of a word: from the end of "one two  three" it moves five columns, onto
// the t of "three".
const std::string CTRL_BACKSLASH = "\x1c";
// A toggle. A second press leaves insert mode and redraws the line, which also takes the mark off
// the screen.
const std::string INSERT = "\x1f";
// The same byte as BACKSPACE_DEL further down. What it deletes depends on where the cursor is and
// on the kind of terminal, as the two BackspaceSentAsDel tests show.
const std::string DEL = "\x7f";

// One call of get_line and everything it must leave behind. Rows use designated initialisers,
// which must follow the order of declaration, so moving a field here breaks rows that name it. A
// field with a default may be left out of a row; the default is then still checked or applied like
// a given value.
struct line_case {
  const char* name;
  uint8_t terminal;
  uint16_t flags = 0;  // IN_ flags of the call
  // The most characters the line may hold. Attribute codes count with both their bytes, and a
  // value above 80 acts as 80.
  uint16_t maximum;
  // The call must use up these keys exactly. Rows where the line ends by wrap, by Ctrl-V or by
  // IN_EMPTY_EXIT therefore stop at the key that ends it.
  std::string keys;
  // The value returned, which need not be the length of the text in the buffer: the row with an
  // invalid code returns 4 while "ab" is stored, and leaving an empty line by backspace returns 0
  // while the old text stays.
  uint16_t result;
  std::string buffer;      // after the call
  std::string bytes;       // written from the call's start
  std::string start = "";  // the buffer's text before the call
  std::string carry_before = "";
  // Left out, this means the call must leave no carried word. A row that sets only carry_before
  // thus also checks that the word was used up.
  std::string carry_after = "";
  int64_t pause_ms = 0;  // the terminal's pause between every two bytes of `keys`,
  size_t pause_only_after = std::string::npos;  // or only after this byte
};

// Only the state named in run_cases is reset between rows. A session setting made by a test
// between two calls of run_cases, such as utf8_terminal, stays in force for the rows that follow.
class LineEditorTest : public RuntimeTest {
 protected:
  // Each row from a fresh runtime, the terminal at attribute 7 (ANSI).
  void run_cases(const std::vector<line_case>& cases);
};

// Queues the whole of a row's typing first and then calls get_line once, which reads the queue as
// it goes. The checks are EXPECT ones, so a failing row reports all its differences and the later
// rows still run; the trace gives the row's name.
void LineEditorTest::run_cases(const std::vector<line_case>& cases) {
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the column, attribute and unread keys of the row before. Without this a row that ended
    // early would change the result of the next one.
    rt.output = output_state{};
    rt.keys = key_state{};
    fixture::script.clear();
    fixture::captured.clear();
    // Set before set_attr, so that the attribute is put in place for this row's kind of terminal.
    rt.session.terminal_flags = c.terminal;
    set_attr(rt, 7);
    // Pushes out whatever setting the attribute wrote, so that the clear after it removes those
    // bytes. Left pending, they could come out during the call and be counted among the row's
    // expected bytes.
    out_flush(rt);
    fixture::captured.clear();
    snprintf(rt.line_editor.wrap_carry, sizeof rt.line_editor.wrap_carry, "%s",
             c.carry_before.c_str());
    // More than the 80 characters a line can reach plus its terminator, which leaves room for the
    // row that asks for a maximum of 200.
    char buffer[128] = {};
    // The text is placed whether or not the row sets IN_EDIT. That is how a row can show that old
    // text is ignored without the flag, or left alone by an empty exit.
    snprintf(buffer, sizeof buffer, "%s", c.start.c_str());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Without pause_only_after the pause comes before each byte but the first. With it, the
      // pause comes before the byte at the next index: for "a" and then ESC [ 3 ~, a value of 2
      // puts it between "[" and "3", and a value of 1 between ESC and "[". The test for npos must
      // come first, since npos + 1 wraps to 0.
      bool pause_here = c.pause_only_after == std::string::npos ? i > 0
                                                                : i == c.pause_only_after + 1;
      if (pause_here && c.pause_ms > 0) idle(c.pause_ms);
      // One byte for each call, so that a pause can fall between any two bytes, including those of
      // one escape sequence.
      type(c.keys.substr(i, 1));
    }
    EXPECT_EQ(c.result, get_line(rt, buffer, c.maximum, c.flags));
    // Compares up to the terminator only; what lies behind it in the array is not looked at.
    EXPECT_BYTES_EQ(c.buffer, std::string(buffer));
    EXPECT_BYTES_EQ(c.bytes, take_output());
    EXPECT_BYTES_EQ(c.carry_after, std::string(rt.line_editor.wrap_carry));
    // Fails when get_line returned before reading its last key, which the other checks could miss
    // if the text happened to be right.
    EXPECT_TRUE(fixture::script.empty()) << "keys left over";
  }
}

// ---- the start of a line, fields, and how Enter ends it --------------------

TEST_F(LineEditorTest, FieldsStartingTextAndEnter) {
  // On an ANSI terminal a field row begins with field(n) and has NORMAL before the line end; on a
  // plain one IN_FIELD adds no bytes. Starting text and a carried word are echoed like typing and
  // count towards the length: "foxes" and " over" give 5 + 5 = 10. In the row with maximum 200,
  // the 81st x is dropped without an echo and 80 is returned.
  run_cases({
      {.name = "empty field on colour, Enter",
       .terminal = TERM_COLOUR,
       .flags = IN_FIELD,
       .maximum = 7,
       .keys = "\r",
       .result = 0,
       .buffer = "",
       .bytes = field(7) + NORMAL + ENTER},
      {.name = "typing in a field, upper-cased",
       .terminal = TERM_COLOUR,
       .flags = IN_FIELD | IN_UPPER,
       .maximum = 7,
       .keys = "ab1\r",
       .result = 3,
       .buffer = "AB1",
       .bytes = field(7) + "AB1" + NORMAL + ENTER},
      // 0x1F on monochrome is black on white, bright.
      {.name = "field on mono",
       .terminal = TERM_MONO,
       .flags = IN_FIELD,
       .maximum = 3,
       .keys = "x\r",
       .result = 1,
       .buffer = "x",
       .bytes = BOLD + FG_BLACK + BG_WHITE + spaces(3) + left(3) + "x" + NORMAL + ENTER},
      {.name = "no field without ANSI",
       .terminal = TERM_PLAIN,
       .flags = IN_FIELD,
       .maximum = 7,
       .keys = "ab\r",
       .result = 2,
       .buffer = "ab",
       .bytes = "ab" + ENTER},
      {.name = "IN_EDIT without a field erases the rest of the line",
       .terminal = TERM_COLOUR,
       .flags = IN_EDIT,
       .maximum = 79,
       .keys = "\r",
       .result = 4,
       .buffer = "abcd",
       .bytes = "abcd" + ERASE_REST + ENTER,
       .start = "abcd"},
      {.name = "IN_EDIT in a field",
       .terminal = TERM_COLOUR,
       .flags = IN_FIELD | IN_EDIT,
       .maximum = 7,
       .keys = "3\r",
       .result = 3,
       .buffer = "123",
       .bytes = field(7) + "12" + "3" + NORMAL + ENTER,
       .start = "12"},
      {.name = "IN_EDIT text cut to the maximum",
       .terminal = TERM_PLAIN,
       .flags = IN_EDIT,
       .maximum = 3,
       .keys = "\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + ENTER,
       .start = "abcdef"},
      {.name = "without IN_EDIT the buffer's text is not used",
       .terminal = TERM_PLAIN,
       .maximum = 5,
       .keys = "x\r",
       .result = 1,
       .buffer = "x",
       .bytes = "x" + ENTER,
       .start = "old"},
      {.name = "IN_NO_NEWLINE",
       .terminal = TERM_PLAIN,
       .flags = IN_NO_NEWLINE,
       .maximum = 5,
       .keys = "hi\r",
       .result = 2,
       .buffer = "hi",
       .bytes = "hi"},
      {.name = "IN_CODES ends with CR alone",
       .terminal = TERM_PLAIN,
       .flags = IN_CODES,
       .maximum = 10,
       .keys = "hi\r",
       .result = 2,
       .buffer = "hi",
       .bytes = "hi\r"},
      {.name = "typing past the maximum is ignored",
       .terminal = TERM_PLAIN,
       .maximum = 3,
       .keys = "abcd\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + ENTER},
      // A maximum above 80 would let the line outgrow the caller's buffer.
      {.name = "maximum above 80 taken as 80",
       .terminal = TERM_PLAIN,
       .maximum = 200,
       .keys = std::string(81, 'x') + "\r",
       .result = 80,
       .buffer = std::string(80, 'x'),
       .bytes = std::string(80, 'x') + ENTER},
      {.name = "the carried word starts the line",
       .terminal = TERM_PLAIN,
       .maximum = 20,
       .keys = " over\r",
       .result = 10,
       .buffer = "foxes over",
       .bytes = "foxes over" + ENTER,
       .carry_before = "foxes"},
      {.name = "the carried word, then the text to edit",
       .terminal = TERM_PLAIN,
       .flags = IN_EDIT,
       .maximum = 20,
       .keys = "\r",
       .result = 8,
       .buffer = "foxes ov",
       .bytes = "foxes ov" + ENTER,
       .start = " ov",
       .carry_before = "foxes"},
  });
}

// ---- the plain terminal: backspace and space only --------------------------

TEST_F(LineEditorTest, WithoutAnsi) {
  // With no way to move the cursor, all editing happens at the end of the text. Ctrl-W on "ab cd
  // " removes two spaces and two letters, four rubouts, and leaves "ab " with length 3. Ctrl-R
  // steps back over the 2 characters, writes them again, then writes 79 - 2 = 77 blanks and as
  // many backspaces. Escape sequences are still read whole here, so none of their bytes land in
  // the line.
  run_cases({
      {.name = "backspace rubs out",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "abc\b\bd\r",
       .result = 2,
       .buffer = "ad",
       .bytes = "abc" + RUBOUT + RUBOUT + "d" + ENTER},
      {.name = "Left does nothing",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "ab" + KEY_LEFT + "c\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + ENTER},
      {.name = "a sequence types nothing",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "ab" + VT_LEFT + "c" + VT_PAGE_UP + "\x1bOH\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + ENTER},
      {.name = "Ctrl-X",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "abc" + CTRL_X + "z\r",
       .result = 1,
       .buffer = "z",
       .bytes = "abc" + times(RUBOUT, 3) + "z" + ENTER},
      {.name = "Ctrl-Y needs ANSI",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "ab" + CTRL_Y + "\r",
       .result = 2,
       .buffer = "ab",
       .bytes = "ab" + ENTER},
      {.name = "Ctrl-W rubs out the spaces and the word",
       .terminal = TERM_PLAIN,
       .maximum = 20,
       .keys = "ab cd  " + CTRL_W + "\r",
       .result = 3,
       .buffer = "ab ",
       .bytes = "ab cd  " + times(RUBOUT, 4) + ENTER},
      {.name = "Ctrl-R blanks to column 79",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "ab" + CTRL_R + "\r",
       .result = 2,
       .buffer = "ab",
       .bytes = "ab\b\bab" + spaces(77) + std::string(77, '\b') + ENTER},
  });
}

// ---- moving and deleting inside the text (ANSI) -----------------------------

TEST_F(LineEditorTest, CursorKeysAndDeletions) {
  // Typing inside the text overwrites. A deletion inside writes the tail again, then one blank for
  // each character removed, then moves back over both: backspace after the b of "abcd" gives a
  // step back, "cd " and left(3). Ctrl-D on "two  " removes 5 of 14 characters; it blanks them
  // first, then writes "three" and 5 blanks and moves back 10. Ctrl-X blanks the part after the
  // cursor to reach the end, then rubs out the full length. A movement key at an edge writes
  // nothing.
  run_cases({
      {.name = "Left, Right and the remote Right",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + KEY_LEFT + KEY_LEFT + VT_RIGHT + "X\r",
       .result = 3,
       .buffer = "abX",
       .bytes = "abc" + LEFT + LEFT + RIGHT + "X" + ENTER},
      {.name = "Home and End",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + HOME + "X" + END + "Y\r",
       .result = 4,
       .buffer = "XbcY",
       .bytes = "abc" + left(3) + "X" + right(2) + "Y" + ENTER},
      {.name = "movement stops at the edges",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "ab" + KEY_RIGHT + CTRL_N + HOME + CTRL_BACKSLASH + KEY_LEFT + "\r",
       .result = 2,
       .buffer = "ab",
       .bytes = "ab" + left(2) + ENTER},
      {.name = "backspace inside",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + "\b\r",
       .result = 3,
       .buffer = "acd",
       .bytes = "abcd" + LEFT + LEFT + "\bcd " + left(3) + ENTER},
      {.name = "DEL inside",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + KEY_LEFT + DEL + "\r",
       .result = 3,
       .buffer = "acd",
       .bytes = "abcd" + times(LEFT, 3) + "cd " + left(3) + ENTER},
      {.name = "DEL on the last character",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + DEL + "\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abcd" + LEFT + " " + left(1) + ENTER},
      {.name = "Ctrl-D takes the word and its spaces",
       .terminal = TERM_COLOUR,
       .maximum = 20,
       .keys = "one two  three" + HOME + CTRL_N + CTRL_D + "\r",
       .result = 9,
       .buffer = "one three",
       .bytes = "one two  three" + left(14) + right(4) + spaces(5) + left(5) + "three" + spaces(5) +
                left(10) + ENTER},
      {.name = "Ctrl-W takes the word before and the spaces",
       .terminal = TERM_COLOUR,
       .maximum = 20,
       .keys = "one two  three" + CTRL_BACKSLASH + CTRL_W + "\r",
       .result = 9,
       .buffer = "one three",
       .bytes = "one two  three" + left(5) + "\b\b\b\b\b" + "three" + spaces(5) + left(10) + ENTER},
      {.name = "Ctrl-X inside",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + CTRL_X + "z\r",
       .result = 1,
       .buffer = "z",
       .bytes = "abcd" + LEFT + LEFT + "  " + times(RUBOUT, 4) + "z" + ENTER},
      {.name = "Ctrl-Y drops the rest",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + CTRL_Y + "\r",
       .result = 2,
       .buffer = "ab",
       .bytes = "abcd" + LEFT + LEFT + ERASE_REST + ENTER},
      {.name = "Ctrl-R with the cursor inside",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + KEY_LEFT + CTRL_R + "\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + LEFT + "\b\babc" + ERASE_REST + left(1) + ENTER},
  });
}

// ---- keys of today's terminals at the code and level prompts ----------------

const std::string BACKSPACE_DEL = "\x7f";  // what most terminals send for Backspace

// The code prompt: seven places in a field on a colour terminal.
TEST_F(LineEditorTest, TerminalKeysAtTheCodePrompt) {
  const uint16_t F = IN_FIELD;
  // What each field row writes before the first key is echoed.
  const std::string CODE = field(7);
  // An escape sequence must act as one key or as nothing; a stray byte of it would appear in the
  // buffer and in the echo. The time limit applies to the gap between two bytes, not to the whole
  // sequence: at 0.4 s a gap, a three-byte sequence spans 0.8 s and still counts, while a single
  // gap of 0.6 s ends it. The bytes read before that gap are dropped and the later ones are typed,
  // so a cut after "[" leaves "3~" and a cut after ESC leaves "[3~".
  run_cases({
      // Typing overwrites: Home then "a" replaces the "x".
      {.name = "Home, End, Left and Right",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "xbcd" + VT_HOME + "a" + VT_END + "e" + VT_LEFT + VT_LEFT + VT_RIGHT + "\r",
       .result = 5,
       .buffer = "abcde",
       .bytes = CODE + "xbcd" + left(4) + "a" + right(3) + "e" + LEFT + LEFT + RIGHT + NORMAL +
                ENTER},
      {.name = "the other Home and End forms",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "xbc" + ESC + "[H" + "a" + ESC + "[F" + "d" + ESC + "[7~" + "\x1bOF" + "e\x1bOH" +
               ESC + "[8~" + "f\r",
       .result = 6,
       .buffer = "abcdef",
       .bytes = CODE + "xbc" + left(3) + "a" + right(2) + "d" + left(4) + right(4) + "e" + left(5) +
                right(5) + "f" + NORMAL + ENTER},
      {.name = "Delete inside the text",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "abXc" + VT_LEFT + VT_LEFT + VT_DELETE + "\r",
       .result = 3,
       .buffer = "abc",
       .bytes = CODE + "abXc" + LEFT + LEFT + "c " + left(2) + NORMAL + ENTER},
      {.name = "Insert, then typing inside",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "ac" + VT_LEFT + VT_INSERT + "b\r",
       .result = 3,
       .buffer = "abc",
       .bytes = CODE + "ac" + LEFT + field_mark(79) + "cc" + left(2) + "b" + "\b\babc" +
                ERASE_REST + left(1) + NORMAL + ENTER},
      {.name = "Up, Down, page and function keys type nothing",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "a" + VT_UP + VT_DOWN + VT_PAGE_UP + VT_PAGE_DOWN + "\x1bOP" + VT_F5 +
               cursor_report(24, 80) + ESC + "[?25h" + "b\r",
       .result = 2,
       .buffer = "ab",
       .bytes = CODE + "ab" + NORMAL + ENTER},
      {.name = "a modifier parameter",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "ab" + ESC + "[1;5D" + "X\r",
       .result = 2,
       .buffer = "aX",
       .bytes = CODE + "ab" + LEFT + "X" + NORMAL + ENTER},
      {.name = "ESC then an ordinary key types it",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "\x1bx\r",
       .result = 1,
       .buffer = "x",
       .bytes = CODE + "x" + NORMAL + ENTER},
      {.name = "ESC ESC [ D: the second ESC starts the sequence",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "ab\x1b" + VT_LEFT + "X\r",
       .result = 2,
       .buffer = "aX",
       .bytes = CODE + "ab" + LEFT + "X" + NORMAL + ENTER},
      {.name = "an overlong parameter list is dropped whole",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "a" + ESC + "[" + std::string(40, '1') + "~b\r",
       .result = 2,
       .buffer = "ab",
       .bytes = CODE + "ab" + NORMAL + ENTER},
      {.name = "a sequence broken by Enter: the Enter counts",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "ab" + ESC + "[1\r",
       .result = 2,
       .buffer = "ab",
       .bytes = CODE + "ab" + NORMAL + ENTER},
      {.name = "the key after ESC still meets the call's filter",
       .terminal = TERM_COLOUR,
       .flags = IN_DIGITS,
       .maximum = 10,
       .keys = "\x1bx1\r",
       .result = 1,
       .buffer = "1",
       .bytes = "1" + ENTER},
      // Each byte in a read of its own, 0.4 s apart: still one key each.
      {.name = "sequences split across reads below the pause bound",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "ab" + VT_HOME + "X" + VT_END + "Y\r",
       .result = 3,
       .buffer = "XbY",
       .bytes = CODE + "ab" + left(2) + "X" + right(1) + "Y" + NORMAL + ENTER,
       .pause_ms = 400},
      // 0.6 s after ESC [ the sequence is given up; what follows is typing.
      {.name = "a sequence cut off by a long pause",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "a" + VT_DELETE + "\r",
       .result = 3,
       .buffer = "a3~",
       .bytes = CODE + "a3~" + NORMAL + ENTER,
       .pause_ms = 600,
       .pause_only_after = 2},
      // A lone ESC is the Escape key, which does nothing in a field.
      {.name = "ESC, then a long pause",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 7,
       .keys = "a" + VT_DELETE + "\r",
       .result = 4,
       .buffer = "a[3~",
       .bytes = CODE + "a[3~" + NORMAL + ENTER,
       .pause_ms = 600,
       .pause_only_after = 1},
  });
}

// The level prompt: one place; no fragment of a sequence answers it.
TEST_F(LineEditorTest, TerminalKeysAtTheLevelPrompt) {
  const uint16_t F = IN_FIELD;
  const std::string LEVEL = field(1);
  // With a single place, one leaked byte would fill the line and the real answer would then be
  // ignored. Were the 1 of ESC [ 1 ; 2 H typed, the buffer would hold "1" and the 3 that follows
  // would be lost.
  run_cases({
      {.name = "Up, then the choice",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 1,
       .keys = VT_UP + "2\r",
       .result = 1,
       .buffer = "2",
       .bytes = LEVEL + "2" + NORMAL + ENTER},
      {.name = "Home and End with parameters type no digit",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 1,
       .keys = VT_HOME + VT_END + ESC + "[1;2H" + VT_F5 + "3\r",
       .result = 1,
       .buffer = "3",
       .bytes = LEVEL + "3" + NORMAL + ENTER},
      {.name = "Backspace corrects the choice",
       .terminal = TERM_COLOUR,
       .flags = F,
       .maximum = 1,
       .keys = "4" + BACKSPACE_DEL + "3\r",
       .result = 1,
       .buffer = "3",
       .bytes = LEVEL + "4" + RUBOUT + "3" + NORMAL + ENTER},
      {.name = "without ANSI the keys do nothing",
       .terminal = TERM_PLAIN,
       .flags = F,
       .maximum = 1,
       .keys = VT_LEFT + VT_HOME + "5" + VT_LEFT + "\r",
       .result = 1,
       .buffer = "5",
       .bytes = "5" + ENTER},
  });
}

// ---- Backspace as DEL: at the end it rubs out the character before ----------

TEST_F(LineEditorTest, BackspaceSentAsDel) {
  const std::string BS = BACKSPACE_DEL;
  // The same byte has two meanings, chosen by the cursor. At the end of the text it acts as
  // backspace and writes a rubout. With a character under the cursor it removes that one: in
  // "abcd" after two steps left, the c goes, and "d " with left(2) is written. With IN_EMPTY_EXIT,
  // rubbing out the last character this way ends the call just as a backspace does.
  run_cases({
      {.name = "at the end, ANSI",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + BS + BS + "d\r",
       .result = 2,
       .buffer = "ad",
       .bytes = "abc" + RUBOUT + RUBOUT + "d" + ENTER},
      {.name = "at the end, without ANSI",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "abc" + BS + "d\r",
       .result = 3,
       .buffer = "abd",
       .bytes = "abc" + RUBOUT + "d" + ENTER},
      {.name = "at the end of a field",
       .terminal = TERM_COLOUR,
       .flags = IN_FIELD,
       .maximum = 7,
       .keys = "ab" + BS + "\r",
       .result = 1,
       .buffer = "a",
       .bytes = field(7) + "ab" + RUBOUT + NORMAL + ENTER},
      {.name = "in the middle it deletes at the cursor",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + BS + "\r",
       .result = 3,
       .buffer = "abd",
       .bytes = "abcd" + LEFT + LEFT + "d " + left(2) + ENTER},
      {.name = "at the start it deletes at the cursor",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + HOME + BS + "\r",
       .result = 2,
       .buffer = "bc",
       .bytes = "abc" + left(3) + "bc " + left(3) + ENTER},
      {.name = "on an empty line it does nothing",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = BS + "a\r",
       .result = 1,
       .buffer = "a",
       .bytes = "a" + ENTER},
      {.name = "on an empty line with IN_EMPTY_EXIT",
       .terminal = TERM_PLAIN,
       .flags = IN_EMPTY_EXIT,
       .maximum = 10,
       .keys = "a" + BS,
       .result = 0,
       .buffer = "",
       .bytes = "a" + RUBOUT},
  });
}

// Once the terminal is of the xterm kind (its Delete key came as ESC [ 3 ~,
// or the caller is a UTF-8 caller), DEL deletes the character before the
// cursor wherever the cursor is.
TEST_F(LineEditorTest, BackspaceSentAsDelOnAnXtermKindTerminal) {
  const std::string BS = BACKSPACE_DEL;
  // The cursor stands on the d of "abcde". The Delete key removes the d, giving "abce", and from
  // then on DEL removes the character before the cursor, the c, giving "abe". The step back before
  // the second redraw is what sets it apart from a deletion at the cursor.
  run_cases({
      {.name = "after a Delete key, in the middle",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcde" + KEY_LEFT + KEY_LEFT + VT_DELETE + BS + "\r",
       .result = 3,
       .buffer = "abe",
       .bytes = "abcde" + LEFT + LEFT + "e " + left(2) + "\b" + "e " + left(2) + ENTER},
  });
  // Set between the two calls because run_cases does not touch it; it holds for each of the rows
  // below. They need no Delete key first.
  rt.session.utf8_terminal = true;
  run_cases({
      {.name = "a UTF-8 caller, in the middle",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + BS + "\r",
       .result = 3,
       .buffer = "acd",
       .bytes = "abcd" + LEFT + LEFT + "\b" + "cd " + left(3) + ENTER},
      {.name = "a UTF-8 caller, at the start it does nothing",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + HOME + BS + "\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + left(3) + ENTER},
      {.name = "a UTF-8 caller, at the end",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + BS + "\r",
       .result = 2,
       .buffer = "ab",
       .bytes = "abc" + RUBOUT + ENTER},
      {.name = "a UTF-8 caller, the Delete key still deletes at the cursor",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + VT_DELETE + "\r",
       .result = 3,
       .buffer = "abd",
       .bytes = "abcd" + LEFT + LEFT + "d " + left(2) + ENTER},
  });
  // Put back by hand, since no reset in run_cases would do it.
  rt.session.utf8_terminal = false;
}

// ---- tab stops, the input filters -------------------------------------------

TEST_F(LineEditorTest, TabsAndFilters) {
  // Tab fills with blanks up to the next multiple of four and always moves at least one place
  // unless the line is full: from 5 it adds 3, from 8 it adds 4, so the x is the 13th character.
  // At a maximum of 6 the first tab adds a single blank and the second adds none. IN_CAPITALISE
  // also lowers letters inside a word, so "mARY" becomes "Mary". A filtered key is dropped without
  // an echo.
  run_cases({
      {.name = "tab from 5 to 8, then from 8 to 12",
       .terminal = TERM_PLAIN,
       .maximum = 20,
       .keys = "abcde\t\tx\r",
       .result = 13,
       .buffer = "abcde       x",
       .bytes = "abcde" + spaces(3) + spaces(4) + "x" + ENTER},
      {.name = "tab never passes the maximum",
       .terminal = TERM_PLAIN,
       .maximum = 6,
       .keys = "abcde\t\t\r",
       .result = 6,
       .buffer = "abcde ",
       .bytes = "abcde " + ENTER},
      {.name = "IN_CAPITALISE",
       .terminal = TERM_PLAIN,
       .flags = IN_CAPITALISE,
       .maximum = 25,
       .keys = "mARY-jo smith\r",
       .result = 13,
       .buffer = "Mary-Jo Smith",
       .bytes = "Mary-Jo Smith" + ENTER},
      {.name = "IN_CAPITALISE after . and _",
       .terminal = TERM_PLAIN,
       .flags = IN_CAPITALISE,
       .maximum = 25,
       .keys = "a.b_cD\r",
       .result = 6,
       .buffer = "A.B_Cd",
       .bytes = "A.B_Cd" + ENTER},
      {.name = "IN_DIGITS",
       .terminal = TERM_PLAIN,
       .flags = IN_DIGITS,
       .maximum = 10,
       .keys = "a1b2\r",
       .result = 2,
       .buffer = "12",
       .bytes = "12" + ENTER},
      {.name = "IN_LETTERS",
       .terminal = TERM_PLAIN,
       .flags = IN_LETTERS,
       .maximum = 10,
       .keys = "a1b2\r",
       .result = 2,
       .buffer = "ab",
       .bytes = "ab" + ENTER},
  });
}

// ---- IN_EMPTY_EXIT ------------------------------------------------------------

TEST_F(LineEditorTest, EmptyExit) {
  // Both ways out return 0, so the caller has to look at the buffer to tell them apart: leaving by
  // backspace keeps the old text and writes no line end, while Enter stores an empty string. The
  // call returns at the moment the last character is rubbed out, with no second backspace needed.
  run_cases({
      {.name = "backspace on the empty line",
       .terminal = TERM_PLAIN,
       .flags = IN_EMPTY_EXIT,
       .maximum = 10,
       .keys = "\b",
       .result = 0,
       .buffer = "keep",
       .bytes = "",
       .start = "keep"},
      {.name = "rubbing out the last character",
       .terminal = TERM_PLAIN,
       .flags = IN_EMPTY_EXIT,
       .maximum = 10,
       .keys = "a\b",
       .result = 0,
       .buffer = "keep",
       .bytes = "a" + RUBOUT,
       .start = "keep"},
      {.name = "Enter on the empty line ends it as usual",
       .terminal = TERM_PLAIN,
       .flags = IN_EMPTY_EXIT,
       .maximum = 10,
       .keys = "\r",
       .result = 0,
       .buffer = "",
       .bytes = ENTER,
       .start = "keep"},
  });
}

// ---- word wrap ---------------------------------------------------------------

TEST_F(LineEditorTest, WordWrap) {
  // The wrap comes with the key that arrives when the line is already full. In the first row 20
  // characters are in the line when the s is typed; the last space is at place 15, so the space
  // and "foxe" are rubbed out, 15 is returned, and "foxe" plus the s is carried. The space at the
  // cut goes to neither line. With a maximum of 20 a space at place 10 is far enough along to cut,
  // but one at place 2 is not, and then only the new key is carried.
  run_cases({
      {.name = "the word being typed goes on",
       .terminal = TERM_PLAIN,
       .flags = IN_WRAP,
       .maximum = 20,
       .keys = "the quick brown foxes",
       .result = 15,
       .buffer = "the quick brown",
       .bytes = "the quick brown foxe" + times(RUBOUT, 5) + LF,
       .carry_after = "foxes"},
      {.name = "a single long word stays; only the key goes on",
       .terminal = TERM_PLAIN,
       .flags = IN_WRAP,
       .maximum = 20,
       .keys = "abcdefghijklmnopqrstu",
       .result = 20,
       .buffer = "abcdefghijklmnopqrst",
       .bytes = "abcdefghijklmnopqrst" + LF,
       .carry_after = "u"},
      {.name = "a space at the maximum ends the line and is dropped",
       .terminal = TERM_PLAIN,
       .flags = IN_WRAP,
       .maximum = 20,
       .keys = "abcdefghij klmnopqrs ",
       .result = 20,
       .buffer = "abcdefghij klmnopqrs",
       .bytes = "abcdefghij klmnopqrs" + LF},
      {.name = "a space before the middle does not cut",
       .terminal = TERM_PLAIN,
       .flags = IN_WRAP,
       .maximum = 20,
       .keys = "ab cdefghijklmnopqrst",
       .result = 20,
       .buffer = "ab cdefghijklmnopqrs",
       .bytes = "ab cdefghijklmnopqrs" + LF,
       .carry_after = "t"},
      {.name = "a space at the middle cuts",
       .terminal = TERM_PLAIN,
       .flags = IN_WRAP,
       .maximum = 20,
       .keys = "abcdefghij klmnopqrst",
       .result = 10,
       .buffer = "abcdefghij",
       .bytes = "abcdefghij klmnopqrs" + times(RUBOUT, 10) + LF,
       .carry_after = "klmnopqrst"},
      // The redraw starts from the cut, where the screen cursor is; from
      // the maximum it would run 4 places back into whatever was before
      // the line.
      {.name = "a code in the line is redrawn from the cut",
       .terminal = TERM_COLOUR,
       .flags = IN_WRAP | IN_CODES,
       .maximum = 10,
       .keys = "ab" + CTRL_A + "rcd efgh",
       .result = 6,
       .buffer = "ab\1rcd",
       .bytes = "ab\1rcd efg" + times(RUBOUT, 4) + std::string(6, '\b') + "ab" + RED + "cd" +
                ERASE_REST + LF,
       .carry_after = "efgh"},
  });
}

TEST_F(LineEditorTest, NextLineStartsWithTheCarriedWord) {
  rt.session.terminal_flags = TERM_PLAIN;
  // Room for the maximum of 20 and the terminator.
  char buffer[21];
  // Typing for both lines is queued at once. The first call stops at the s of "foxes", and " over"
  // with the Enter waits for the second.
  type("the quick brown foxes over\r");
  EXPECT_EQ(15, get_line(rt, buffer, 20, IN_WRAP));
  EXPECT_STREQ("the quick brown", buffer);
  // Discards the first line's output, so that the check below sees only what the second call
  // writes.
  take_output();
  // The carried word is echoed and counted as if typed: 5 characters of "foxes" and 5 of " over".
  EXPECT_EQ(10, get_line(rt, buffer, 20, IN_WRAP));
  EXPECT_STREQ("foxes over", buffer);
  EXPECT_BYTES_EQ("foxes over" + ENTER, take_output());
  // The word is taken out of wrap_carry when it is used; otherwise it would start the line after
  // this one as well.
  EXPECT_STREQ("", rt.line_editor.wrap_carry);
}

// ---- centring ----------------------------------------------------------------

TEST_F(LineEditorTest, Centring) {
  // The padding is half of the maximum less the visible characters: (25 - 5) / 2 = 10, and in the
  // field (9 - 3) / 2 = 3. It is also bounded by the free room, where codes do count: 12 bytes in
  // a maximum of 14 leave 2. In the last row the 10 bytes fill the maximum, so the 1 space that
  // the visible 8 would allow is not added. The text goes out again after one backspace for each
  // byte typed.
  run_cases({
      {.name = "hello in 25",
       .terminal = TERM_PLAIN,
       .maximum = 25,
       .keys = "hello" + CTRL_V,
       .result = 15,
       .buffer = spaces(10) + "hello",
       .bytes = "hello\b\b\b\b\b" + spaces(10) + "hello" + LF},
      {.name = "in a field, the attribute goes back to normal",
       .terminal = TERM_COLOUR,
       .flags = IN_FIELD,
       .maximum = 9,
       .keys = "abc" + CTRL_V,
       .result = 6,
       .buffer = "   abc",
       .bytes = field(9) + "abc\b\b\b   abc" + NORMAL + LF},
      // Codes take room in the buffer but not on the screen: (14 - 8) / 2
      // would be 3 spaces and 15 bytes; the padding shrinks to fit.
      {.name = "codes: the padding shrinks to fit",
       .terminal = TERM_COLOUR,
       .flags = IN_CODES,
       .maximum = 14,
       .keys = CTRL_A + "r" + CTRL_A + "h12345678" + CTRL_V,
       .result = 14,
       .buffer = "  \1r\1h12345678",
       .bytes = "\1r\1h12345678" + std::string(12, '\b') + "  " + RED + BOLD + "12345678" +
                ERASE_REST + left(2) + LF},
      {.name = "codes filling the maximum: no padding at all",
       .terminal = TERM_COLOUR,
       .flags = IN_CODES,
       .maximum = 10,
       .keys = CTRL_A + "r12345678" + CTRL_V,
       .result = 10,
       .buffer = "\1r12345678",
       .bytes = "\1r12345678" + std::string(10, '\b') + RED + "12345678" + ERASE_REST + LF},
  });
}

// ---- insert mode ---------------------------------------------------------------

TEST_F(LineEditorTest, InsertMode) {
  // Typing b at place 1 of "acd" writes the old character and then the moved tail, "ccd", moves
  // back 3 and puts b over the first c. In a full line the last character is pushed out: X turns
  // "abcd" into "abXc", then Y makes it "abXY". Tab from place 1 adds 3 blanks, so the mark is
  // drawn anew at 80 - 4 = 76. Leaving the mode, or pressing Enter, redraws the line from its
  // start, and the erase in that redraw removes the mark.
  run_cases({
      {.name = "insert in the middle; Enter redraws without the mark",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "acd" + KEY_LEFT + KEY_LEFT + INSERT + "b\r",
       .result = 4,
       .buffer = "abcd",
       .bytes = "acd" + LEFT + LEFT + mark(79) + "ccd" + left(3) + "b" + "\b\babcd" + ERASE_REST +
                left(2) + ENTER},
      {.name = "insert mode cannot start at the end",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "ab" + INSERT + "c\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + ENTER},
      {.name = "leaving insert mode redraws",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + KEY_LEFT + INSERT + INSERT + "\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + LEFT + mark(78) + "\b\babc" + ERASE_REST + left(1) + ENTER},
      // Typing at the last place ends insert mode; the mark must not stay
      // on the screen after it (nothing else would take it away).
      {.name = "insert at the end of a full field",
       .terminal = TERM_COLOUR,
       .flags = IN_FIELD,
       .maximum = 4,
       .keys = "abcd" + KEY_LEFT + KEY_LEFT + INSERT + "XY\r",
       .result = 4,
       .buffer = "abXY",
       .bytes = field(4) + "abcd" + LEFT + LEFT + field_mark(78) + "cc" + left(2) + "X" + "c" +
                left(1) + "  \b\b" + "Y" + unmark(76) + NORMAL + ENTER},
      // With the cursor moved to the end, nothing moves: no byte beyond the
      // text is written, and the cursor is not moved back.
      {.name = "insert mode with the cursor moved to the end",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "ab" + KEY_LEFT + INSERT + END + "c\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "ab" + LEFT + mark(79) + right(1) + "c" + "\b\b\babc" + ERASE_REST + ENTER},
      // Ctrl-R's erase to the end of the line takes the mark; insert mode
      // is still on, so it comes back.
      {.name = "Ctrl-R in insert mode keeps the mark",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "abc" + KEY_LEFT + INSERT + CTRL_R + "\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + LEFT + mark(78) + "\b\babc" + ERASE_REST + left(1) + mark(78) + "\b\babc" +
                ERASE_REST + left(1) + ENTER},
      {.name = "tab in insert mode pushes the text and redraws",
       .terminal = TERM_COLOUR,
       .maximum = 12,
       .keys = "abcd" + HOME + KEY_RIGHT + INSERT + "\t\r",
       .result = 7,
       .buffer = "a   bcd",
       .bytes = "abcd" + left(4) + RIGHT + mark(79) + "   " + "\b\b\b\ba   bcd" + ERASE_REST +
                left(3) + mark(76) + "\b\b\b\ba   bcd" + ERASE_REST + left(3) + ENTER},
      {.name = "Ctrl-V in insert mode takes the mark first",
       .terminal = TERM_COLOUR,
       .maximum = 10,
       .keys = "ab" + KEY_LEFT + INSERT + CTRL_V,
       .result = 6,
       .buffer = "    ab",
       .bytes = "ab" + LEFT + mark(79) + unmark(79) + "\b" + "    ab" + LF},
      {.name = "insert mode needs ANSI",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = "ab" + INSERT + "c\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc" + ENTER},
  });
}

// ---- attribute codes and BEL (IN_CODES) -------------------------------------------

TEST_F(LineEditorTest, Codes) {
  // A code is two bytes in the line, the Ctrl-A byte and a letter, and is echoed as those two
  // while typing. On Enter the cursor goes back over the bytes as typed and the line is written
  // with the codes acting, so four bytes need four backspaces. When the invalid code is taken out,
  // "ab" is followed by 2 blanks to cover the 4 places used, then by 79 - 4 = 75 more blanks and
  // 75 backspaces. A line without codes or inserted text is not redrawn.
  run_cases({
      {.name = "Ctrl-A enters a code; Enter shows it in effect",
       .terminal = TERM_COLOUR,
       .flags = IN_CODES,
       .maximum = 10,
       .keys = CTRL_A + "rhi\r",
       .result = 4,
       .buffer = "\1rhi",
       .bytes = "\1rhi\b\b\b\b" + RED + "hi" + ERASE_REST + "\r"},
      // The length returned is the line as typed, before the bad code goes.
      {.name = "an invalid code is removed",
       .terminal = TERM_PLAIN,
       .flags = IN_CODES,
       .maximum = 10,
       .keys = CTRL_A + "qab\r",
       .result = 4,
       .buffer = "ab",
       .bytes = "\1qab\b\b\b\bab  " + spaces(75) + std::string(75, '\b') + "\r"},
      {.name = "no code in the last three places",
       .terminal = TERM_PLAIN,
       .flags = IN_CODES,
       .maximum = 4,
       .keys = "ab" + CTRL_A + "c\r",
       .result = 3,
       .buffer = "abc",
       .bytes = "abc\r"},
      // With the bound computed unsigned, a maximum below 3 would let a
      // code in at any place and the line grow past the maximum.
      {.name = "no code at all in a maximum of 2",
       .terminal = TERM_PLAIN,
       .flags = IN_CODES,
       .maximum = 2,
       .keys = CTRL_A + CTRL_A + CTRL_A + "x\r",
       .result = 1,
       .buffer = "x",
       .bytes = "x\r"},
      {.name = "Ctrl-A and Ctrl-G mean nothing without IN_CODES",
       .terminal = TERM_PLAIN,
       .maximum = 10,
       .keys = CTRL_A + CTRL_G + "a\r",
       .result = 1,
       .buffer = "a",
       .bytes = "a" + ENTER},
      {.name = "Ctrl-G puts a BEL in the line",
       .terminal = TERM_PLAIN,
       .flags = IN_CODES,
       .maximum = 10,
       .keys = "a" + CTRL_G + "b\r",
       .result = 3,
       .buffer = "a\ab",
       .bytes = "a\ab\r"},
      {.name = "Ctrl-G in insert mode shows the moved text",
       .terminal = TERM_COLOUR,
       .flags = IN_CODES,
       .maximum = 10,
       .keys = "ab" + KEY_LEFT + INSERT + CTRL_G + "\r",
       .result = 3,
       .buffer = "a\ab",
       .bytes = "ab" + LEFT + mark(79) + "bb" + left(2) + "\a" + "\b\ba\ab" + ERASE_REST + left(1) +
                "\r"},
  });
}

// ---- the node hooks while a line is typed ---------------------------------------

struct hook_case {
  // Rows give these fields by position, so their order cannot change without changing the rows.
  const char* name;
  uint8_t terminal;
  uint16_t flags;
  std::string hook_key;
  // Counted from the prompt, which the test writes itself, so the prompt appears once before the
  // hook's output and once after it.
  std::string bytes;
};

// The hooks run inside the wait for a key; afterwards the interrupted line,
// prompt and field included, is written again and typing goes on. In a
// field, the attribute must still be known to be the field's afterwards, or
// Enter would not set it back to normal.
TEST_F(LineEditorTest, NodeHooksShowTheLineAgain) {
  // The screen line at the moment the hook key is pressed: prompt, field and the two letters
  // typed. The colour row expects it twice, with the C following only the second.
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
       code_line + "\r\n\r\n" + NORMAL + "No other active nodes.\r\r\n\r\n" + code_line + "C" +
           NORMAL + ENTER},
  };
  // A loop apart from run_cases, since that one compares only what is written from the start of
  // the call, and here the prompt has to be on the line first and among the compared bytes.
  for (const hook_case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.output = output_state{};
    rt.keys = key_state{};
    start_terminal(c.terminal);
    out_char(rt, '\n');  // a fresh screen line
    // Drops the output of the terminal start and the line feed, so the expected bytes begin at the
    // prompt.
    take_output();
    out_text(rt, "Code: ");
    // The hook key falls between typed letters, so the row shows that the two before it survive
    // and that the one after it still lands in the line.
    type("ab" + c.hook_key + "c\r");
    // Seven places and the terminator.
    char buffer[8];
    EXPECT_EQ(3, get_line(rt, buffer, 7, c.flags));
    EXPECT_STREQ("ABC", buffer);
    EXPECT_BYTES_EQ(c.bytes, take_output());
    // The line stack must be empty again when the line has ended; a level left behind would carry
    // over into the next call.
    EXPECT_EQ(0, rt.keys.line_stack_depth);
  }
}

}  // namespace
