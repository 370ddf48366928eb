/*
 * Scripts a caller's keys and pauses with type and idle, then calls get_key, get_menu_key or
 * pause_prompt and checks both the returned key and the exact bytes sent to the terminal. Pauses
 * count on the fixture's clock, so a test can pass the one-minute warning or the inactivity limit.
 * Calls within one test share the runtime and the script: keys that one call leaves unread go to
 * the next, and take_output hands over what was written so far.
 */
#include "runtime/interaction.h"

#include <gtest/gtest.h>

#include "tests/fixture/runtime_fixture.h"

namespace {

using namespace support;

class KeysTest : public RuntimeTest {};

struct menu_case {
  const char* name;
  const char* list;
  // Highest number accepted; 0 turns numbers off, and Enter is then ignored too.
  uint16_t maximum;
  const char* keys;
  // A list key comes back in upper case, a number with 0x8000 set, a bare Enter as 0. The high bit
  // keeps the two kinds apart: 'Q' is 0x51, while the number 81 would be 0x8051.
  uint16_t result;
  const char* echoed;  // on a plain terminal
};

// A number ends without Enter once ten times its value passes the maximum. With 200, "19" may
// still become 190, so Backspace can remove the 9; the 5 then makes 15, which could become 150 and
// so needs Enter.
const menu_case menu_cases[] = {
    {.name = "list key in either case",
     .list = "I12CQ",
     .maximum = 0,
     .keys = "q",
     .result = 'Q',
     .echoed = "Q\r\n"},
    {.name = "keys outside the list are ignored",
     .list = "QA",
     .maximum = 0,
     .keys = "zx\rA",
     .result = 'A',
     .echoed = "A\r\n"},
    // 1 can still grow to 10, 11, 12, so it waits; 2 then ends at once.
    {.name = "12 of at most 12",
     .list = "QA",
     .maximum = 12,
     .keys = "12",
     .result = 12 | 0x8000,
     .echoed = "12\r\n"},
    {.name = "0 as first digit ignored",
     .list = "QA",
     .maximum = 12,
     .keys = "01\r",
     .result = 1 | 0x8000,
     .echoed = "1\r\n"},
    {.name = "letter after a digit ignored",
     .list = "QA",
     .maximum = 12,
     .keys = "1A\r",
     .result = 1 | 0x8000,
     .echoed = "1\r\n"},
    {.name = "enter on no number",
     .list = "QA",
     .maximum = 12,
     .keys = "\r",
     .result = 0,
     .echoed = "\r\n"},
    {.name = "digit that would pass the maximum",
     .list = "QA",
     .maximum = 12,
     .keys = "13\r",
     .result = 1 | 0x8000,
     .echoed = "1\r\n"},
    {.name = "a single digit that cannot grow ends",
     .list = "Q",
     .maximum = 5,
     .keys = "3",
     .result = 3 | 0x8000,
     .echoed = "3\r\n"},
    {.name = "backspace takes a digit back",
     .list = "QA",
     .maximum = 200,
     .keys = "19\b5\r",
     .result = 15 | 0x8000,
     .echoed = "19\b \b5\r\n"},
    {.name = "enter ignored without numbers",
     .list = "Q",
     .maximum = 0,
     .keys = "\rq",
     .result = 'Q',
     .echoed = "Q\r\n"},
    {.name = "high keys ignored with numbers",
     .list = "QA",
     .maximum = 9,
     .keys = "\xe9"
             "a",
     .result = 'A',
     .echoed = "A\r\n"},
    {.name = "high key accepted from a list without numbers",
     .list = "\x82",
     .maximum = 0,
     .keys = "\x82",
     .result = 0x82,
     .echoed = "\x82\r\n"},
};

TEST_F(KeysTest, MenuKeyNumberRules) {
  for (const menu_case& c : menu_cases) {
    SCOPED_TRACE(c.name);
    rt.session.terminal_flags = TERM_PLAIN;
    // A failed EXPECT does not stop the loop, so keys left by one case must not reach the next.
    fixture::script.clear();
    type(c.keys);
    EXPECT_EQ(c.result, get_menu_key(rt, c.list, c.maximum));
    EXPECT_BYTES_EQ(c.echoed, take_output());
    // Shows that the prompt read up to the last key, as in "12", where the second digit must be
    // taken.
    EXPECT_TRUE(fixture::script.empty());
  }
}

// One script runs through three calls: the first drops "a", the second skips the LF, and the third
// raises "b" to upper case.
TEST_F(KeysTest, GetKeyFlags) {
  type("a1\n\rb");
  EXPECT_EQ('1', get_key(rt, IN_DIGITS));
  EXPECT_EQ('\r', get_key(rt, IN_DIGITS));  // control keys pass the filter; LF never does
  EXPECT_EQ('B', get_key(rt, IN_UPPER | IN_LETTERS));
}

TEST_F(KeysTest, PushedKeysComeFirst) {
  type("z");
  push_key(rt, 'x');
  push_key(rt, 'y');
  EXPECT_EQ('x', get_key(rt, 0));
  EXPECT_EQ('y', get_key(rt, 0));
  EXPECT_EQ('z', get_key(rt, 0));
}

TEST_F(KeysTest, CtrlCSetsAbortAndComesBackAs3) {
  type("\x03");
  EXPECT_EQ(3, get_key(rt, 0));
  EXPECT_EQ(1, rt.output.abort_flag);
  type("k");
  EXPECT_EQ('k', get_key(rt, 0));  // a new wait clears the flag
  EXPECT_EQ(0, rt.output.abort_flag);
}

// The "a" restarts the count, otherwise the pauses would add up to 150 s and end the visit. After
// it, 91 s pass in two pauses, yet the five bells sound only once.
TEST_F(KeysTest, WarningBellsOnceAfterAMinute) {
  idle(59000);
  type("a");
  EXPECT_EQ('a', get_key(rt, 0));
  EXPECT_BYTES_EQ("", take_output());
  idle(61000);
  idle(30000);
  type("b");
  EXPECT_EQ('b', get_key(rt, 0));
  EXPECT_BYTES_EQ("\a\a\a\a\a", take_output());
}

TEST_F(KeysTest, InactivityEndsTheDoor) {
  idle(121000);
  EXPECT_EQ(0, end_of_visit([&] { get_key(rt, 0); }));
  EXPECT_BYTES_EQ("\a\a\a\a\a\r\r\nInactive too long.\r\r\n", take_output());
}

// The gaps are only 10 s each, but 13 of them make 130 s, past the limit, because IN_DIGITS
// refuses every "x". The warning bells come first in the output, so only its end is compared.
TEST_F(KeysTest, RejectedKeysDoNotRestartTheClock) {
  for (int i = 0; i < 13; ++i) {
    idle(10000);
    type("x");
  }
  EXPECT_EQ(0, end_of_visit([&] { get_key(rt, IN_DIGITS); }));
  EXPECT_TRUE(take_output().ends_with("Inactive too long.\r\r\n"));
}

// time_left counts seconds: 31.5 s idle uses up 30, well before the inactivity warning. At
// security level 90 a further 45 s still yields the key.
TEST_F(KeysTest, TimeUsedUpEndsCallerButNotSysop) {
  rt.session.terminal_flags = TERM_PLAIN;
  rt.session.time_left = 30;
  idle(31500);
  EXPECT_EQ(0, end_of_visit([&] { get_key(rt, 0); }));
  EXPECT_BYTES_EQ("\r\nTime's up.\r\n", take_output());

  rt.session.security_level = 90;
  fixture::script.clear();
  idle(45000);
  type("k");
  EXPECT_EQ('k', get_key(rt, 0));
}

TEST_F(KeysTest, EndOfInputEndsQuietly) {
  fixture::hangup_at_end = true;
  EXPECT_EQ(0, end_of_visit([&] { get_key(rt, 0); }));
  EXPECT_BYTES_EQ("", take_output());
}

TEST_F(KeysTest, PausePromptErasesItselfAndRestoresAttribute) {
  start_terminal(TERM_COLOUR);
  set_attr(rt, 0x0E);
  // Discards what the set-up wrote, so that the comparison below sees the prompt alone.
  take_output();
  type(" ");
  pause_prompt(rt);
  // "[Hit a key] " is 12 characters long with its trailing space, and each takes one backspace,
  // blank, backspace.
  std::string erase;
  for (int i = 0; i < 12; ++i) erase += "\b \b";
  // From bright yellow, \1_ changes nothing and \1r only the colour.
  EXPECT_BYTES_EQ(FG_RED + "[Hit a key] " + erase + FG_YELLOW, take_output());
  EXPECT_EQ(0x0E, rt.output.current_attr);
}

TEST_F(KeysTest, QueueWrapsAfter256Pushes) {
  for (int i = 0; i < 256; ++i) push_key(rt, 'a');
  // No full check: the ring looks empty again, so the next key is the caller's.
  type("z");
  EXPECT_EQ('z', get_key(rt, 0));
}

}  // namespace
