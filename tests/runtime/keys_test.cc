#include "runtime/keys.h"

#include <gtest/gtest.h>

#include "tests/fixture/runtime_fixture.h"

namespace {

class KeysTest : public RuntimeTest {};

struct menu_case {
  const char* name;
  const char* list;
  uint16_t maximum;
  const char* keys;
  uint16_t result;
  const char* echoed;  // on a plain terminal
};

const menu_case menu_cases[] = {
    {"list key in either case", "I12CQ", 0, "q", 'Q', "Q\r\n"},
    {"keys outside the list are ignored", "QA", 0, "zx\rA", 'A', "A\r\n"},
    // 1 can still grow to 10, 11, 12, so it waits; 2 then ends at once.
    {"12 of at most 12", "QA", 12, "12", 12 | 0x8000, "12\r\n"},
    {"0 as first digit ignored", "QA", 12, "01\r", 1 | 0x8000, "1\r\n"},
    {"letter after a digit ignored", "QA", 12, "1A\r", 1 | 0x8000, "1\r\n"},
    {"enter on no number", "QA", 12, "\r", 0, "\r\n"},
    {"digit that would pass the maximum", "QA", 12, "13\r", 1 | 0x8000, "1\r\n"},
    {"a single digit that cannot grow ends", "Q", 5, "3", 3 | 0x8000, "3\r\n"},
    {"backspace takes a digit back", "QA", 200, "19\b5\r", 15 | 0x8000, "19\b \b5\r\n"},
    {"enter ignored without numbers", "Q", 0, "\rq", 'Q', "Q\r\n"},
    {"high keys ignored with numbers", "QA", 9, "\xe9" "a", 'A', "A\r\n"},
    {"high key accepted from a list without numbers", "\xe9", 0, "\xe9", 0xe9, "\xe9\r\n"},
};

TEST_F(KeysTest, MenuKeyNumberRules) {
  for (const menu_case& c : menu_cases) {
    SCOPED_TRACE(c.name);
    session.terminal_flags = TERM_PLAIN;
    fixture::script.clear();
    type(c.keys);
    EXPECT_EQ(c.result, get_menu_key(c.list, c.maximum));
    EXPECT_BYTES(c.echoed, take_output());
    EXPECT_TRUE(fixture::script.empty());
  }
}

TEST_F(KeysTest, GetKeyFlags) {
  type("a1\n\rb");
  EXPECT_EQ('1', get_key(IN_DIGITS));
  EXPECT_EQ('\r', get_key(IN_DIGITS));  // control keys pass the filter; LF never does
  EXPECT_EQ('B', get_key(IN_UPPER | IN_LETTERS));
}

TEST_F(KeysTest, PushedKeysComeFirst) {
  type("z");
  push_key('x');
  push_key('y');
  EXPECT_EQ('x', get_key(0));
  EXPECT_EQ('y', get_key(0));
  EXPECT_EQ('z', get_key(0));
}

TEST_F(KeysTest, CtrlCSetsAbortAndComesBackAs3) {
  type("\x03");
  EXPECT_EQ(3, get_key(0));
  EXPECT_EQ(1, output.abort_flag);
  type("k");
  EXPECT_EQ('k', get_key(0));  // a new wait clears the flag
  EXPECT_EQ(0, output.abort_flag);
}

TEST_F(KeysTest, WarningBellsOnceAfterAMinute) {
  idle(59000);
  type("a");
  EXPECT_EQ('a', get_key(0));
  EXPECT_BYTES("", take_output());
  idle(61000);
  idle(30000);
  type("b");
  EXPECT_EQ('b', get_key(0));
  EXPECT_BYTES("\a\a\a\a\a", take_output());
}

TEST_F(KeysTest, InactivityEndsTheDoor) {
  fixture::echo_to_stderr = true;
  idle(121000);
  EXPECT_EXIT(get_key(0), testing::ExitedWithCode(0), "\a\a\a\a\a\r\r\nInactive too long\\.\r\r\n$");
}

TEST_F(KeysTest, RejectedKeysDoNotRestartTheClock) {
  fixture::echo_to_stderr = true;
  for (int i = 0; i < 13; ++i) {
    idle(10000);
    type("x");
  }
  EXPECT_EXIT(get_key(IN_DIGITS), testing::ExitedWithCode(0), "Inactive too long");
}

TEST_F(KeysTest, TimeUsedUpEndsCallerButNotSysop) {
  fixture::echo_to_stderr = true;
  session.terminal_flags = TERM_PLAIN;
  session.time_left = 30;
  idle(31500);
  EXPECT_EXIT(get_key(0), testing::ExitedWithCode(0), "^\r\nTime's up\\.\r\n$");

  session.security_level = 90;
  fixture::script.clear();
  idle(45000);
  type("k");
  EXPECT_EQ('k', get_key(0));
}

TEST_F(KeysTest, EndOfInputEndsQuietly) {
  fixture::echo_to_stderr = true;
  fixture::hangup_at_end = true;
  EXPECT_EXIT(get_key(0), testing::ExitedWithCode(0), "^$");
}

TEST_F(KeysTest, PausePromptErasesItselfAndRestoresAttribute) {
  start_terminal(TERM_COLOUR);
  set_attr(0x0E);
  take_output();
  type(" ");
  pause_prompt();
  std::string erase;
  for (int i = 0; i < 12; ++i) erase += "\b \b";
  // From bright yellow, \1_ changes nothing and \1r only the colour.
  EXPECT_BYTES("\x1b[31m[Hit a key] " + erase + "\x1b[33m", take_output());
  EXPECT_EQ(0x0E, output.current_attr);
}

TEST_F(KeysTest, QueueWrapsAfter256Pushes) {
  for (int i = 0; i < 256; ++i) push_key('a');
  // No full check: the ring looks empty again, so the next key is the caller's.
  type("z");
  EXPECT_EQ('z', get_key(0));
}

}  // namespace
