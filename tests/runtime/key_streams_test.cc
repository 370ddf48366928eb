// The bytes today's terminals send for a key press, as the prompts receive
// them: one key per key press, whatever the terminal and however its bytes
// are split across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/key_decode.h"
#include "runtime/interaction.h"
#include "tests/fixture/runtime_fixture.h"

namespace {

using namespace support;

// What the terminal sends: bytes, and pauses between them.
struct piece {
  std::string bytes;
  int64_t pause_after_ms = 0;
};

class KeyStreamsTest : public RuntimeTest {
 protected:
  static void send(const std::vector<piece>& stream) {
    for (const piece& p : stream) {
      type(p.bytes);
      if (p.pause_after_ms > 0) idle(p.pause_after_ms);
    }
  }

  // The keys get_key returns for the stream, up to the "#" sent after it.
  std::string keys_of(const std::vector<piece>& stream) {
    send(stream);
    type("#");
    std::string got;
    for (uint8_t key = get_key(rt, 0); key != '#'; key = get_key(rt, 0)) got += char(key);
    EXPECT_TRUE(fixture::script.empty()) << "bytes left over";
    return got;
  }
};

const std::string RIGHT = "\x06", LEFT = "\x1d", HOME = "\x02", END = "\x05", DEL = "\x7f",
                  INSERT = "\x1f";

struct stream_case {
  const char* name;
  std::vector<piece> stream;
  std::string keys;
};

TEST_F(KeyStreamsTest, OneKeyPerKeyPress) {
  const int64_t SHORT = KEY_SEQUENCE_PAUSE_MS - 100;
  const int64_t LONG = KEY_SEQUENCE_PAUSE_MS + 100;
  const stream_case cases[] = {
      {"Right and Left", {{VT_RIGHT + VT_LEFT + "\x1bOC\x1bOD"}}, RIGHT + LEFT + RIGHT + LEFT},
      {"the four Home forms",
       {{ESC + "[H" + VT_HOME + ESC + "[7~" + "\x1bOH"}},
       HOME + HOME + HOME + HOME},
      {"the four End forms",
       {{ESC + "[F" + VT_END + ESC + "[8~" + "\x1bOF"}},
       END + END + END + END},
      {"Delete and Insert", {{VT_DELETE + VT_INSERT}}, DEL + INSERT},
      {"with a modifier", {{ESC + "[1;5C" + ESC + "[1;2H" + ESC + "[3;5~"}}, RIGHT + HOME + DEL},
      {"keys the door has no use for are dropped whole",
       {{"a" + VT_UP + VT_DOWN + "\x1bOA" + VT_PAGE_UP + VT_PAGE_DOWN + "\x1bOP" + VT_F5 + ESC +
         "[24~" + ESC + "[Z" + ESC + "[200~" + "b"}},
       "ab"},
      {"reports and private sequences are dropped",
       {{cursor_report(24, 80) + ESC + "[?1;2c" + ESC + "[>0;95;0c" + ESC + "[I"}},
       ""},
      {"a cursor move by a count is no key", {{cursor_right(2) + cursor_left(5)}}, ""},
      {"an intermediate byte", {{ESC + "[ C" + "x"}}, "x"},
      {"an overlong parameter list", {{ESC + "[" + std::string(300, '9') + "~y"}}, "y"},
      {"ESC and an ordinary key", {{"\x1bx"}}, ESC + "x"},
      {"ESC ESC: the first is the Escape key", {{ESC + VT_LEFT}}, ESC + LEFT},
      {"a sequence broken by a control key keeps the key", {{ESC + "[1\r"}}, "\r"},
      {"a sequence broken by ESC: the ESC starts anew", {{ESC + "[1" + VT_RIGHT}}, RIGHT},
      {"split across reads below the bound",
       {{ESC, SHORT}, {"[", SHORT}, {"3", SHORT}, {"~"}},
       DEL},
      {"SS3 split below the bound", {{ESC, SHORT}, {"O", SHORT}, {"H"}}, HOME},
      {"cut off after ESC [", {{ESC + "[", LONG}, {"C"}}, "C"},
      {"cut off inside the parameters", {{ESC + "[1", LONG}, {"~"}}, "~"},
      {"cut off after ESC O", {{"\x1bO", LONG}, {"x"}}, "x"},
      {"a lone ESC is the Escape key after the bound", {{ESC, LONG}, {"[C"}}, ESC + "[C"},
      {"End, Insert of the ANSI-BBS terminals, Insert of ansi",
       {{ESC + "[K" + ESC + "[@" + ESC + "[L"}},
       END + INSERT + INSERT},
      {"ESC [ K, @ and L with a parameter are no key",
       {{ESC + "[2K" + ESC + "[1@" + ESC + "[3L" + "OK"}},
       ""},
      {"the sun entry's Home, End and Insert; its other keys",
       {{ESC + "[214z" + ESC + "[220z" + ESC + "[247z" + ESC + "[216z" + ESC + "[224z" + ESC +
         "[z"}},
       HOME + END + INSERT},
      // "$" ends rxvt's shifted keys: the digits typed next are keys.
      {"rxvt's shifted keys, the next key counts",
       {{ESC + "[7$1" + ESC + "[8$2" + ESC + "[3$3" + ESC + "[2$4" + ESC + "[5$5" + ESC + "[6$6" +
         ESC + "[1$7" + ESC + "[23$8" + ESC + "[24$9"}},
       HOME + "1" + END + "2" + DEL + "3" + INSERT + "4" + "5" + "6" + "7" + "8" + "9"},
      {"a report with \"$\" after more than a number is dropped whole",
       {{ESC + "[?1;2$y" + ESC + "[12;1$y" + ESC + "[$x" + "a"}},
       "a"},
      {"the Linux console's F1 to F5 are no key",
       {{ESC + "[[A" + ESC + "[[B" + ESC + "[[C" + ESC + "[[D" + ESC + "[[E" + "a"}},
       "a"},
      {"ESC [ [ broken by Enter keeps the Enter", {{ESC + "[[\r"}}, "\r"},
      {"ESC [ [ cut off by a pause", {{ESC + "[[", LONG}, {"C"}}, "C"},
      {"ESC [ 1 [ is no Linux key", {{ESC + "[1[" + "b"}}, "b"},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.keys = key_state{};
    fixture::script.clear();
    EXPECT_BYTES_EQ(c.keys, keys_of(c.stream));
  }
}

// The pause bound is counted on the runtime's clock from the latest byte of
// the sequence, not from its first.
TEST_F(KeyStreamsTest, PauseBoundCountsFromTheLatestByte) {
  send({{"\x1b", 300}, {"[", 300}, {"1", 300}, {";", 300}, {"5", 300}, {"D"}});
  type("#");
  EXPECT_EQ(0x1d, get_key(rt, 0));
  EXPECT_EQ(1500, fixture::now_ms);
  EXPECT_EQ('#', get_key(rt, 0));
  // A lone ESC comes out exactly when the bound has passed.
  send({{"\x1b", 2000}});
  int64_t sent = fixture::now_ms;
  EXPECT_EQ(0x1b, get_key(rt, 0));
  EXPECT_EQ(sent + KEY_SEQUENCE_PAUSE_MS, fixture::now_ms);
}

// A byte that comes after the bound belongs to no earlier sequence, even
// when the door was busy and did not look at the clock in between.
TEST_F(KeyStreamsTest, ByteAfterTheBoundStartsAfresh) {
  key_decoder d;
  key_decoder_reset(d);
  EXPECT_EQ(0, decode_key_byte(d, 0x1b, false, 0).count);
  EXPECT_EQ(0, decode_key_byte(d, '[', false, 100).count);
  decoded_keys late = decode_key_byte(d, '#', false,
                                      100 + KEY_SEQUENCE_PAUSE_MS);  // "#" could continue it
  ASSERT_EQ(1, late.count);
  EXPECT_EQ('#', late.key[0]);
  // A lone ESC cut off that way is the Escape key, then the byte.
  EXPECT_EQ(0, decode_key_byte(d, 0x1b, false, 1000).count);
  decoded_keys both = decode_key_byte(d, 'O', false, 1000 + KEY_SEQUENCE_PAUSE_MS);
  ASSERT_EQ(2, both.count);
  EXPECT_EQ(0x1b, both.key[0]);
  EXPECT_EQ('O', both.key[1]);
  // Just below the bound it still continues the sequence.
  EXPECT_EQ(0, decode_key_byte(d, 0x1b, false, 2000).count);
  EXPECT_EQ(0, decode_key_byte(d, '[', false, 2000 + KEY_SEQUENCE_PAUSE_MS - 1).count);
  decoded_keys right = decode_key_byte(d, 'C', false, 2000 + 2 * KEY_SEQUENCE_PAUSE_MS - 2);
  ASSERT_EQ(1, right.count);
  EXPECT_EQ(0x06, right.key[0]);
}

// A caller who never stops sending one endless sequence is still ended by
// the inactivity time-out: nothing waits inside a sequence.
TEST_F(KeyStreamsTest, EndlessSequenceStillTimesOut) {
  type(ESC + "[");
  for (int i = 0; i < 130; ++i) {
    idle(400);
    type("1");
    idle(400);
    type("2");
    idle(400);
    type(";");
  }
  EXPECT_EQ(0, end_of_visit([&] { get_key(rt, 0); }));
  EXPECT_TRUE(take_output().ends_with("Inactive too long.\r\r\n"));
}

struct utf8_case {
  const char* name;
  std::vector<piece> stream;
  std::string keys;  // PC character set
};

TEST_F(KeyStreamsTest, Utf8CallersKeysBecomeThePcCharacterSet) {
  const utf8_case cases[] = {
      {"ASCII is unchanged", {{"Az9 ~"}}, "Az9 ~"},
      {"e acute", {{"\xc3\xa9"}}, "\x82"},
      {"letters, signs and drawings",
       {{"\xc3\x87\xc3\xbc\xc2\xa3\xc2\xbd\xe2\x95\x90\xe2\x96\x91\xce\xb1\xe2\x88\x9e"}},
       "\x80\x81\x9c\xab\xcd\xb0\xe0\xec"},
      {"no-break space", {{"\xc2\xa0"}}, "\xff"},
      {"a character the set lacks is dropped",
       {{"a\xe2\x82\xac"
         "b\xf0\x9f\x98\x80"
         "c"}},
       "abc"},
      {"a lead cut short by another byte",
       {{"\xc3"
         "A"}},
       "A"},
      {"a stray continuation byte",
       {{"\xa9"
         "b"}},
       "b"},
      {"an overlong form",
       {{"\xc0\xaf\xe0\x80\xaf"
         "c"}},
       "c"},
      {"a surrogate",
       {{"\xed\xa0\x80"
         "d"}},
       "d"},
      {"bytes no UTF-8 has",
       {{"\xfe\xff"
         "e"}},
       "e"},
      {"split across reads below the bound", {{"\xe2", 400}, {"\x95", 400}, {"\x94"}}, "\xc9"},
      {"cut off by a pause",
       {{"\xc3", KEY_SEQUENCE_PAUSE_MS + 100},
        {"\xa9"
         "f"}},
       "f"},
      {"key sequences still decode", {{VT_LEFT + VT_DELETE}}, LEFT + DEL},
      {"ESC breaks a character short", {{"\xe2\x95" + VT_RIGHT}}, RIGHT},
  };
  for (const utf8_case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.keys = key_state{};
    fixture::script.clear();
    rt.session.utf8_terminal = true;
    EXPECT_BYTES_EQ(c.keys, keys_of(c.stream));
  }
  rt.session.utf8_terminal = false;
}

// A caller whose terminal speaks UTF-8 while the door was not told so (a
// host that translates the door's output but not his keys): a well-formed
// character is still its PC byte, and every other byte is a PC character
// as it came, the held bytes of a broken character included.
TEST_F(KeyStreamsTest, Utf8KeysWithoutTheOptionBecomeThePcCharacterSet) {
  const utf8_case cases[] = {
      {"ASCII is unchanged", {{"Az9 ~"}}, "Az9 ~"},
      {"e acute", {{"\xc3\xa9"}}, "\x82"},
      {"two and three bytes", {{"\xc3\x87\xc2\xa3\xe2\x95\x90\xce\xb1"}}, "\x80\x9c\xcd\xe0"},
      {"a character the set lacks is no key",
       {{"a\xe2\x82\xac"
         "b\xf0\x9f\x98\x80"
         "c"}},
       "abc"},
      {"PC text: a box corner and a letter",
       {{"\xc3"
         "A"
         "\xda\xc4"}},
       "\xc3"
       "A"
       "\xda\xc4"},
      {"a lead cut short by another byte",
       {{"\xe2\x95"
         "x"}},
       "\xe2\x95"
       "x"},
      {"a lead cut short by another lead", {{"\xe2\xc3\xa9"}}, "\xe2\x82"},
      {"a stray continuation byte",
       {{"\xa9"
         "b"}},
       "\xa9"
       "b"},
      {"an overlong form", {{"\xc0\xaf"}}, "\xc0\xaf"},
      {"a surrogate", {{"\xed\xa0\x80"}}, "\xed\xa0\x80"},
      {"beyond U+10FFFF", {{"\xf4\x90\x80\x80"}}, "\xf4\x90\x80\x80"},
      {"bytes no UTF-8 has", {{"\xfe\xff"}}, "\xfe\xff"},
      {"split across reads below the bound", {{"\xe2", 400}, {"\x95", 400}, {"\x94"}}, "\xc9"},
      {"a lone lead is a key after the bound",
       {{"\xc3", KEY_SEQUENCE_PAUSE_MS + 100}, {"\xa9"}},
       "\xc3\xa9"},
      {"ESC breaks a character short", {{"\xe2\x95" + VT_RIGHT}}, "\xe2\x95" + RIGHT},
      {"a character breaks a sequence short", {{ESC + "[1\xc3\xa9"}}, "\x82"},
      {"ESC, then a character", {{ESC + "\xc3\xa9"}}, ESC + "\x82"},
      {"ESC, then a broken one",
       {{ESC + "\xf0\x9f\x98"
               "d"}},
       ESC + "\xf0\x9f\x98"
             "d"},
      {"ESC and a lead cut off by a pause",
       {{ESC + "\xc3", KEY_SEQUENCE_PAUSE_MS + 100}, {"e"}},
       ESC + "\xc3"
             "e"},
      {"key sequences still decode", {{VT_LEFT + VT_DELETE}}, LEFT + DEL},
  };
  for (const utf8_case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.keys = key_state{};
    fixture::script.clear();
    rt.session.utf8_terminal = false;
    EXPECT_BYTES_EQ(c.keys, keys_of(c.stream));
  }
}

// DEL is the Delete key as the BBS terminal programs send it, until the
// terminal shows it is of the xterm kind (a UTF-8 caller, or a Delete key
// sent as a sequence): from then on DEL is Backspace.
TEST_F(KeyStreamsTest, DelIsBackspaceOnceTheTerminalIsOfTheXtermKind) {
  const std::string BS = "\x08";
  const struct {
    const char* name;
    bool utf8;
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"a caller of the BBS kind: DEL stays DEL", false, DEL + "a" + DEL + ESC + DEL,
       DEL + "a" + DEL + ESC + DEL},
      {"from the first ESC [ 3 ~ on", false, DEL + VT_DELETE + DEL, DEL + DEL + BS},
      {"a Delete with a modifier shows it too", false, ESC + "[3;5~" + DEL, DEL + BS},
      {"rxvt's shifted Delete shows it too", false, ESC + "[3$" + DEL, DEL + BS},
      {"after ESC, once shown", false, VT_DELETE + ESC + DEL, DEL + ESC + BS},
      {"other sequences do not", false, VT_INSERT + VT_HOME + ESC + "[13~" + DEL,
       INSERT + HOME + DEL},
      {"a UTF-8 caller: from the start", true, DEL + VT_DELETE + DEL, BS + DEL + BS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt.keys = key_state{};
    fixture::script.clear();
    rt.session.utf8_terminal = c.utf8;
    EXPECT_BYTES_EQ(c.keys, keys_of({{c.bytes}}));
  }
  rt.session.utf8_terminal = false;
}

// ---- the menu prompts -------------------------------------------------------

struct menu_case {
  const char* name;
  const char* list;
  uint16_t maximum;
  std::string keys;
  uint16_t result;
  std::string echoed;  // on a colour terminal, from attribute 7
};

TEST_F(KeyStreamsTest, TerminalKeysAtTheMenus) {
  const menu_case cases[] = {
      // The node prompt: a node number, All or Quit.
      {.name = "node prompt: Up sends to nobody",
       .list = "QA",
       .maximum = 5,
       .keys = VT_UP + "q",
       .result = 'Q',
       .echoed = "Q\r\n"},
      {.name = "node prompt: Home gives no digit 1",
       .list = "QA",
       .maximum = 12,
       .keys = VT_HOME + "2",
       .result = 2 | 0x8000,
       .echoed = "2\r\n"},
      {.name = "node prompt: F-keys and page keys give no digit",
       .list = "QA",
       .maximum = 99,
       .keys = VT_F5 + VT_PAGE_DOWN + cursor_report(24, 80) + "7\r",
       .result = 7 | 0x8000,
       .echoed = "7\r\n"},
      {.name = "node prompt: Backspace as DEL takes a digit back",
       .list = "QA",
       .maximum = 200,
       .keys = "19\x7f"
               "5\r",
       .result = 15 | 0x8000,
       .echoed = "19\b \b5\r\n"},
      // The main menu.
      {.name = "main menu: Up, Down, Right and Left choose nothing",
       .list = "I12Q",
       .maximum = 0,
       .keys = VT_UP + VT_DOWN + VT_RIGHT + VT_LEFT + "\x1bOA" + "i",
       .result = 'I',
       .echoed = "I\r\n"},
      {.name = "main menu: Home and End choose nothing",
       .list = "I12Q",
       .maximum = 0,
       .keys = VT_HOME + VT_END + ESC + "[H" + "\x1bOF" + "2",
       .result = '2',
       .echoed = "2\r\n"},
      {.name = "main menu: ESC, then a menu key",
       .list = "I12Q",
       .maximum = 0,
       .keys = "\x1bq",
       .result = 'Q',
       .echoed = "Q\r\n"},
  };
  for (const menu_case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.keys = key_state{};
    fixture::script.clear();
    start_terminal(TERM_COLOUR);
    type(c.keys);
    EXPECT_EQ(c.result, get_menu_key(rt, c.list, c.maximum));
    EXPECT_BYTES_EQ(c.echoed, take_output());
    EXPECT_TRUE(fixture::script.empty());
  }
}

}  // namespace
