/*
 * Runs draw_menu, run_menu_key and main_menu for a scripted caller and compares what they send
 * with the expected screens. A test sets the terminal, security level, offers or sale state in the
 * fixture's shared session and context, queues keys with type() where a key is read, runs the menu
 * and collects the bytes with take_output(). That call also empties the buffer, so a second draw
 * in the same test is judged alone. Paths that end the program run inside run_to_exit, which hands
 * back the exit code and the output. The PLAIN_ constants are screen pieces that the tests join in
 * the order the menu sends them.
 */
#include "door/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "door/settings.h"
#include "door/visit.h"
#include "tests/door/door_fixture.h"
#include "tests/fixture/exit_capture.h"

namespace {

using namespace support;

class MenuTest : public DoorTest {
 protected:
  // The base SetUp runs first, so nothing it puts into the context can overwrite the values set
  // here. Both codes are on offer by default; tests that want a shorter menu switch one off.
  void SetUp() override {
    DoorTest::SetUp();
    context.settings.offer_10_codes = 1;
    context.settings.offer_25_codes = 1;
    // \1h and \1y are attribute codes inside the text: a colour terminal gets BOLD and FG_YELLOW
    // for them, a plain one gets no bytes at all.
    std::snprintf(context.texts.menu_prompt, sizeof context.texts.menu_prompt,
                  "\1h\1yYour choice? ");
  }
};

// A plain terminal gets a form feed where the others get CLS. The uneven line ends, \r\n\r inside
// the title and \r\r\n after it, belong to the expected bytes.
const std::string PLAIN_TITLE = "\fTOLLDOOR 1-900 Redemption \r\n\r Version 2.3\r\r\n";

// Without attributes the hot key is marked by brackets; colour and monochrome terminals get it
// bright and without brackets.
const std::string PLAIN_CALLER_MENU =
    "(I)nformation on using this service\r\r\n"
    "Redeem your $(1)0 code for access\r\r\n"
    "Redeem your $(2)5 code for access\r\r\n"
    "(Q)uit back to BBS\r\r\n";

// The last two entries are the keys ( and ) in their own brackets. The $ and % keys are not
// listed, though run_menu_key answers them for a sysop.
const std::string PLAIN_SYSOP_MENU =
    "\r\r\n -/\\/\\/\\- (S)(Y)(S)(O)(P) (U)(T)(I)(L)(I)(T)(I)(E)(S) -/\\/\\/\\-\r\r\n"
    "\r\r\n(!) General Configuration of TOLLDOOR"
    "\r\r\n(@) Import set of $10 codes"
    "\r\r\n(#) Import set of $25 codes"
    "\r\r\n(^) View TOLLDOOR Log File"
    "\r\r\n(-) View TOLLDOOR Bad Code Log File"
    "\r\r\n([) View $10 Code File        (]) View $25 Code File"
    "\r\r\n({) Add a $10 Code            (}) Add a $25 Code"
    "\r\r\n(*) Add up total amount of money made\r\r\n"
    "(() Find out how many $10 TAB codes are left\r\r\n"
    "()) Find out how many $25 TAB codes are left\r\r\n";

const std::string PLAIN_PROMPT = "\r\r\nYour choice? ";

TEST_F(MenuTest, CallerMenuOnAPlainTerminal) {
  start_terminal(TERM_PLAIN);
  draw_menu(context);
  EXPECT_BYTES_EQ(PLAIN_TITLE + PLAIN_CALLER_MENU + PLAIN_PROMPT, take_output());
}

// Pins the limit from both sides: 90 shows the sysop block, 89 does not.
TEST_F(MenuTest, SysopBlockFromLevel90) {
  start_terminal(TERM_PLAIN);
  rt.session.security_level = 90;
  draw_menu(context);
  EXPECT_BYTES_EQ(PLAIN_TITLE + PLAIN_CALLER_MENU + PLAIN_SYSOP_MENU + PLAIN_PROMPT, take_output());
  rt.session.security_level = 89;
  draw_menu(context);
  EXPECT_BYTES_EQ(PLAIN_TITLE + PLAIN_CALLER_MENU + PLAIN_PROMPT, take_output());
}

// Green text, bright white hot keys, back to normal after each line.
const std::string GREEN = FG_GREEN;
const std::string KEY = BOLD + FG_WHITE;

// The title and the caller's lines with only the $10 entry offered.
std::string colour_menu_with_10_only() {
  // RESET after a bright key drops the green as well, so GREEN is sent again before the rest of
  // the word.
  return CLS + BOLD + FG_CYAN + "TOLLDOOR " + FG_RED + "1-900 " + FG_CYAN + "Redemption \r\n\r" +
         " Version 2.3" + RESET + "\r\r\n" + GREEN + KEY + "I" + RESET + GREEN +
         "nformation on using this service\r\r\n" + RESET + GREEN + "Redeem your $" + KEY + "1" +
         RESET + GREEN + "0 code for access\r\r\n" + RESET + GREEN + KEY + "Q" + RESET + GREEN +
         "uit back to BBS\r\r\n" + RESET;
}

TEST_F(MenuTest, CallerMenuInColour) {
  start_terminal(TERM_COLOUR);
  context.settings.offer_25_codes = 0;
  draw_menu(context);
  // No RESET follows the prompt, so bold yellow is still on when the caller types.
  EXPECT_BYTES_EQ(colour_menu_with_10_only() + "\r\r\n" + BOLD + FG_YELLOW + "Your choice? ",
                  take_output());
}

TEST_F(MenuTest, MonochromeMenuHasNoColours) {
  start_terminal(TERM_MONO);
  context.settings.offer_10_codes = 0;
  context.settings.offer_25_codes = 0;
  // With green mapped to normal white there is nothing to send before "nformation": the terminal
  // is already in that state. BOLD therefore appears just at the title, the keys and the prompt,
  // and the RESET after each key is enough to get back.
  draw_menu(context);
  // Green and yellow both map to white; only brightness changes.
  std::string expected = CLS + BOLD + "TOLLDOOR 1-900 Redemption \r\n\r Version 2.3" + RESET +
                         "\r\r\n" + BOLD + "I" + RESET + "nformation on using this service\r\r\n" +
                         BOLD + "Q" + RESET + "uit back to BBS\r\r\n" + "\r\r\n" + BOLD +
                         "Your choice? ";
  EXPECT_BYTES_EQ(expected, take_output());
}

// For a UTF-8 caller the menu is the same bytes but for the PC characters
// of the screen texts, which go out in UTF-8.
TEST_F(MenuTest, MenuForAUtf8Caller) {
  start_terminal(TERM_COLOUR);
  rt.session.utf8_terminal = true;
  context.settings.offer_25_codes = 0;
  // In the PC character set (code page 437) 0xAF and 0xAE are the double angle quotes and 0xFE is
  // a filled square; they become two, two and three bytes of UTF-8. A \x escape swallows every hex
  // digit after it, so a letter from a to f must not directly follow one of these.
  std::snprintf(context.texts.menu_prompt, sizeof context.texts.menu_prompt,
                "\1h\1y\xaf Your choice \xae\xfe\xaf ");
  draw_menu(context);
  EXPECT_BYTES_EQ(colour_menu_with_10_only() + "\r\r\n" + BOLD + FG_YELLOW +
                      "\xc2\xbb Your choice \xc2\xab\xe2\x96\xa0\xc2\xbb ",
                  take_output());
}

// One row of the table below: three inputs for the context, then which of the three lines the menu
// must show for them.
struct lines_case {
  const char* name;
  int16_t offer_10, offer_25, redeem_state;
  bool shows_10, shows_25, shows_choose;
};

// An offer counts when it is exactly 1, so 2 and -1 both hide their line. A redeem_state of 1 or 2
// hides both redeem lines, even with both offers at 1, and brings up the (C) line instead.
const lines_case lines_cases[] = {
    {.name = "both offered",
     .offer_10 = 1,
     .offer_25 = 1,
     .redeem_state = 0,
     .shows_10 = true,
     .shows_25 = true,
     .shows_choose = false},
    {.name = "only $25",
     .offer_10 = 0,
     .offer_25 = 1,
     .redeem_state = 0,
     .shows_10 = false,
     .shows_25 = true,
     .shows_choose = false},
    {.name = "any value but 1 hides",
     .offer_10 = 2,
     .offer_25 = -1,
     .redeem_state = 0,
     .shows_10 = false,
     .shows_25 = false,
     .shows_choose = false},
    {.name = "after a $10 code",
     .offer_10 = 1,
     .offer_25 = 1,
     .redeem_state = 1,
     .shows_10 = false,
     .shows_25 = false,
     .shows_choose = true},
    {.name = "after a $25 code",
     .offer_10 = 1,
     .offer_25 = 1,
     .redeem_state = 2,
     .shows_10 = false,
     .shows_25 = false,
     .shows_choose = true},
};

TEST_F(MenuTest, RedeemLinesGiveWayToTheLevelChoice) {
  rt.session.terminal_flags = TERM_PLAIN;
  for (const lines_case& c : lines_cases) {
    SCOPED_TRACE(c.name);
    // The context is not reset between rows, so every row sets all three inputs.
    context.settings.offer_10_codes = c.offer_10;
    context.settings.offer_25_codes = c.offer_25;
    context.sale.redeem_state = c.redeem_state;
    draw_menu(context);
    // Taking the output empties the buffer; otherwise find() could match a line drawn for an
    // earlier row.
    std::string shown = take_output();
    EXPECT_EQ(c.shows_10,
              shown.find("Redeem your $(1)0 code for access\r\r\n") != std::string::npos);
    EXPECT_EQ(c.shows_25,
              shown.find("Redeem your $(2)5 code for access\r\r\n") != std::string::npos);
    EXPECT_EQ(c.shows_choose,
              shown.find("(C)hoose a different access level\r\r\n") != std::string::npos);
  }
}

TEST_F(MenuTest, SysopKeysDoNothingBelowLevel90) {
  rt.session.terminal_flags = TERM_PLAIN;
  rt.session.security_level = 89;
  type("x");  // a pause prompt would take this key
  for (const char* key = "!@#$%^-&*()[]{}"; *key; ++key) {
    SCOPED_TRACE(*key);
    run_menu_key(context, uint8_t(*key));
    EXPECT_BYTES_EQ("", take_output());
  }
  // The "x" is still queued, which proves that none of the keys reached a prompt that reads input.
  EXPECT_EQ(1u, fixture::script.size());
}

TEST_F(MenuTest, UnfinishedFeaturesForTheSysop) {
  start_terminal(TERM_COLOUR);
  rt.session.security_level = 90;
  std::string erase;
  // The pause wipes its own prompt: "[Hit a key] " is 12 characters, so 12 times back, blank,
  // back.
  for (int i = 0; i < 12; ++i) erase += "\b \b";
  for (uint8_t key : {'$', '%'}) {
    type(" ");
    run_menu_key(context, key);
    EXPECT_BYTES_EQ("\r\r\n" + BOLD + FG_RED +
                        "This Feature Is Not Finished Yet!\r\r\n[Hit a key] " + erase,
                    take_output());
    EXPECT_TRUE(fixture::script.empty());
    // The message leaves bright red switched on. Going back to 7 lets the second key start from
    // the same state and send its colour bytes again; the take_output after it throws away the
    // bytes of this change.
    set_attr(rt, 7);
    take_output();
  }
}

// The files the menu shows are found whatever their letter case, and the
// settings keep the sysop's spelling of their paths: the settings editor
// offers them again and writes them back.
TEST_F(MenuTest, ShownFilesLeaveTheirPathsInTheSettingsAsTheyWere) {
  rt.session.terminal_flags = TERM_PLAIN;
  rt.session.security_level = 90;
  write("Info.txt", "about");
  write("Rev.log", "sold");
  write("bad.log", "wrong");
  std::snprintf(context.settings.info_file_path, sizeof context.settings.info_file_path,
                "Info.txt");
  std::snprintf(context.settings.revenue_log_path, sizeof context.settings.revenue_log_path,
                "Rev.log");
  std::snprintf(context.settings.bad_code_log_path, sizeof context.settings.bad_code_log_path,
                "bad.log");
  for (uint8_t key : {'I', '^', '-'}) {
    // Each of the three screens ends in a pause that takes one key.
    type(" ");
    run_menu_key(context, key);
  }
  std::string shown = take_output();
  for (const char* text : {"about", "sold", "wrong"}) EXPECT_BYTES_CONTAIN(shown, text);
  // The buffers must still hold the mixed-case spelling; a path changed in place while its file
  // was looked up would fail here.
  EXPECT_STREQ("Info.txt", context.settings.info_file_path);
  EXPECT_STREQ("Rev.log", context.settings.revenue_log_path);
  EXPECT_STREQ("bad.log", context.settings.bad_code_log_path);
}

TEST_F(MenuTest, QuitWithNothingBoughtExitsAtOnce) {
  // Q ends the program when redeem_state is 0, so the call has to run inside run_to_exit.
  exit_capture result = run_to_exit(rt, [this] { run_menu_key(context, 'Q'); });
  EXPECT_EQ(0, result.exit_code);
  EXPECT_BYTES_EQ("", result.output);
}

TEST_F(MenuTest, QuitAfterARedemptionWantsALevel) {
  rt.session.terminal_flags = TERM_PLAIN;
  context.sale.redeem_state = 2;
  type(" ");
  // Called without run_to_exit, because here Q must refuse and return to the caller.
  run_menu_key(context, 'Q');
  std::string erase;
  for (int i = 0; i < 12; ++i) erase += "\b \b";
  EXPECT_BYTES_EQ("\r\r\nYou must select an access level before you can quit.\r\r\n[Hit a key] " +
                      erase,
                  take_output());
}

TEST_F(MenuTest, LoopRedrawsUntilQuit) {
  rt.session.terminal_flags = TERM_PLAIN;
  rt.session.security_level = 20;
  // Z is no menu key; ! is a sysop key; lower-case q quits.
  type("Z!q");
  exit_capture result = run_to_exit(rt, [this] { main_menu(context); });
  EXPECT_EQ(0, result.exit_code);
  std::string screen = PLAIN_TITLE + PLAIN_CALLER_MENU + PLAIN_PROMPT;
  // Z leaves no trace, neither an echo nor a redraw. The ! is echoed and the menu drawn again, but
  // at level 20 it starts nothing. The q is echoed as a capital Q.
  EXPECT_BYTES_EQ(screen + "!\r\n" + screen + "Q\r\n", result.output);
}

}  // namespace
