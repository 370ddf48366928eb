// Every editing key of the terminals callers use, as the terminal sends it,
// typed in the middle of a field and at the menu. One row per terminal: its
// bytes for each key, written out from its terminfo entry (the check below
// compares them with the entry wherever terminfo has it) or, for the ANSI-BBS
// emulation of the BBS terminal programs, which has no entry, from that
// emulation's key table. A new terminal is one row.
//
// Where libtermkey is found at build time it is asked too which key a row's
// sequence is, and the door must agree: a reference written elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/interaction.h"
#include "tests/fixture/runtime_fixture.h"

#ifdef TOLLDOOR_HAVE_TERMKEY
#include <termkey.h>
#endif

namespace {

using namespace support;

// What a key does in a field (and, for the two deleting keys, at a menu
// that takes numbers: they take the last digit back).
enum class effect { left, right, home, end, insert, delete_at, backspace, none, unexpected };

const char* effect_name(effect e) {
  switch (e) {
    case effect::left: return "Left";
    case effect::right: return "Right";
    case effect::home: return "Home";
    case effect::end: return "End";
    case effect::insert: return "Insert";
    case effect::delete_at: return "Delete";
    case effect::backspace: return "Backspace";
    case effect::none: return "no effect";
    default: return "something else";
  }
}

// The keys of a row: the terminfo capability each comes from, and what it
// must do. Find and Select are the keys in Home's and End's place on the
// vt220's keypad (ESC [ 1 ~, ESC [ 4 ~), which other terminals send for Home
// and End; they act as Home and End. Shifted keys act as the plain ones.
struct key_column {
  const char* name;
  const char* capability;
  effect does;
};
const key_column COLUMNS[] = {
    {"Left", "kcub1", effect::left},
    {"Right", "kcuf1", effect::right},
    {"Up", "kcuu1", effect::none},
    {"Down", "kcud1", effect::none},
    {"Home", "khome", effect::home},
    {"End", "kend", effect::end},
    {"Insert", "kich1", effect::insert},
    {"Delete", "kdch1", effect::delete_at},
    {"Backspace", "kbs", effect::backspace},
    {"F1", "kf1", effect::none},
    {"F2", "kf2", effect::none},
    {"F3", "kf3", effect::none},
    {"F4", "kf4", effect::none},
    {"F5", "kf5", effect::none},
    {"Page Up", "kpp", effect::none},
    {"Page Down", "knp", effect::none},
    {"Find", "kfnd", effect::home},
    {"Select", "kslt", effect::end},
    {"Shift-Home", "kHOM", effect::home},
    {"Shift-End", "kEND", effect::end},
    {"Shift-Insert", "kIC", effect::insert},
    {"Shift-Delete", "kDC", effect::delete_at},
    {"Shift-Page Up", "kPRV", effect::none},
    {"Shift-Page Down", "kNXT", effect::none},
};
constexpr size_t KEY_COUNT = std::size(COLUMNS);

struct terminal_row {
  const char* name;
  const char* terminfo;  // its entry, or nullptr when terminfo has none
  bool utf8;             // the caller runs the door with --utf8, as on a UTF-8 terminal
  std::array<std::string, KEY_COUNT> keys;  // by COLUMNS; "" where the terminal has no such key
};

const std::string E = "\x1b";
const std::string BS = "\x08", DEL = "\x7f";

// Left Right Up Down Home End Insert Delete Backspace F1-F5 PgUp PgDn Find
// Select, then the shifted Home End Insert Delete PgUp PgDn.
const terminal_row TERMINALS[] = {
    {"xterm", "xterm", true, {E + "OD",    E + "OC",    E + "OA",    E + "OB",    E + "OH",
                              E + "OF",    E + "[2~",   E + "[3~",   DEL,         E + "OP",
                              E + "OQ",    E + "OR",    E + "OS",    E + "[15~",  E + "[5~",
                              E + "[6~",   "",          "",          E + "[1;2H", E + "[1;2F",
                              E + "[2;2~", E + "[3;2~", E + "[5;2~", E + "[6;2~"}},
    {"vt220", "vt220", false, {E + "[D",  E + "[C",  E + "[A",  E + "[B",  "",        "",
                               E + "[2~", E + "[3~", BS,        E + "OP",  E + "OQ",  E + "OR",
                               E + "OS",  "",        E + "[5~", E + "[6~", E + "[1~", E + "[4~",
                               "",        "",        "",        "",        "",        ""}},
    {"linux console", "linux", true, {E + "[D",  E + "[C",  E + "[A",  E + "[B",  E + "[1~",
                                      E + "[4~", E + "[2~", E + "[3~", DEL,       E + "[[A",
                                      E + "[[B", E + "[[C", E + "[[D", E + "[[E", E + "[5~",
                                      E + "[6~", "",        "",        "",        "",
                                      "",        "",        "",        ""}},
    {"rxvt", "rxvt", true, {E + "[D",   E + "[C",   E + "[A",  E + "[B",   E + "[7~",  E + "[8~",
                            E + "[2~",  E + "[3~",  DEL,       E + "[11~", E + "[12~", E + "[13~",
                            E + "[14~", E + "[15~", E + "[5~", E + "[6~",  E + "[1~",  E + "[4~",
                            E + "[7$",  E + "[8$",  "",        E + "[3$",  E + "[5$",  E + "[6$"}},
    {"putty", "putty", true, {E + "OD",   E + "OC",   E + "OA",  E + "OB",   E + "[1~",  E + "[4~",
                              E + "[2~",  E + "[3~",  DEL,       E + "[11~", E + "[12~", E + "[13~",
                              E + "[14~", E + "[15~", E + "[5~", E + "[6~",  "",         "",
                              "",         "",         "",        "",         "",         ""}},
    {"screen", "screen", true, {E + "OD",  E + "OC",   E + "OA",  E + "OB",  E + "[1~", E + "[4~",
                                E + "[2~", E + "[3~",  DEL,       E + "OP",  E + "OQ",  E + "OR",
                                E + "OS",  E + "[15~", E + "[5~", E + "[6~", "",        "",
                                "",        "",         "",        "",        "",        ""}},
    {"tmux", "tmux", true, {E + "OD",    E + "OC",    E + "OA",    E + "OB",    E + "[1~",
                            E + "[4~",   E + "[2~",   E + "[3~",   DEL,         E + "OP",
                            E + "OQ",    E + "OR",    E + "OS",    E + "[15~",  E + "[5~",
                            E + "[6~",   "",          "",          E + "[1;2H", E + "[1;2F",
                            E + "[2;2~", E + "[3;2~", E + "[5;2~", E + "[6;2~"}},
    {"ANSI-BBS emulation",
     nullptr,
     false,
     {E + "[D", E + "[C",   E + "[A",   E + "[B",   E + "[H",   E + "[K",   E + "[@", DEL,
      BS,       E + "[11~", E + "[12~", E + "[13~", E + "[14~", E + "[15~", E + "[V", E + "[U",
      "",       "",         "",         "",         "",         "",         "",       ""}},
    {"ansi", "ansi", false, {E + "[D", E + "[C", E + "[A", E + "[B", E + "[H", "", E + "[L", "",
                             BS,       "",       "",       "",       "",       "", "",       "",
                             "",       "",       "",       "",       "",       "", "",       ""}},
    {"cons25", "cons25", false, {E + "[D", E + "[C", E + "[A", E + "[B", E + "[H", E + "[F",
                                 E + "[L", DEL,      BS,       E + "[M", E + "[N", E + "[O",
                                 E + "[P", E + "[Q", E + "[I", E + "[G", "",       "",
                                 "",       "",       "",       "",       "",       ""}},
    {"sun", "sun", false, {E + "[D",    E + "[C",    E + "[A",    E + "[B",    E + "[214z",
                           E + "[220z", E + "[247z", DEL,         BS,          E + "[224z",
                           E + "[225z", E + "[226z", E + "[227z", E + "[228z", E + "[216z",
                           E + "[222z", "",          "",          "",          "",
                           "",          "",          "",          ""}},
};

const std::string CTRL_LEFT_KEY = "\x1d";  // the editor's own Left, the same on every terminal

class TerminalKeysTest : public RuntimeTest {
 protected:
  void start_caller(bool utf8) {
    rt.output = output_state{};
    rt.keys = key_state{};
    rt.line_editor = line_editor_state{};
    fixture::script.clear();
    rt.session.utf8_terminal = utf8;
    start_terminal(TERM_COLOUR);
  }

  // Runs a prompt on the keys typed; false, and a failure, when the prompt
  // wanted more keys than were typed (a key swallowed the ones after it).
  template <typename prompt>
  static bool finished(prompt run_prompt) {
    try {
      run_prompt();
      return true;
    } catch (const script_exhausted&) {
      ADD_FAILURE() << "the key swallowed the keys typed after it";
      return false;
    }
  }

  // The key typed in the middle of a seven-place field holding "ABCDE",
  // after "C" (the field of the code prompt), then "x" and Enter: what the
  // line became tells what the key did. The caller may have typed an
  // earlier line at an earlier prompt.
  effect in_a_field(bool utf8, const std::string& key, const std::string& earlier_line = "") {
    start_caller(utf8);
    if (!earlier_line.empty()) {
      char earlier[8] = "";
      type(earlier_line + "\r");
      if (!finished([&] { get_line(rt, earlier, 7, IN_FIELD); })) return effect::unexpected;
    }
    type(CTRL_LEFT_KEY + CTRL_LEFT_KEY + key + "x\r");
    char buffer[8] = "ABCDE";
    if (!finished([&] { get_line(rt, buffer, 7, IN_FIELD | IN_EDIT); })) return effect::unexpected;
    EXPECT_TRUE(fixture::script.empty()) << "keys left over";
    const std::string line = buffer;
    const std::pair<const char*, effect> results[] = {
        {"ABxDE", effect::left},     {"ABCDx", effect::right},   {"xBCDE", effect::home},
        {"ABCDEx", effect::end},     {"ABCxDE", effect::insert}, {"ABCx", effect::delete_at},
        {"ABxE", effect::backspace}, {"ABCxE", effect::none},
    };
    for (const auto& [text, what] : results)
      if (line == text) return what;
    ADD_FAILURE() << "the line became " << escape_bytes(line);
    return effect::unexpected;
  }

  // The key at the main menu: it must answer nothing, so the "#" after it
  // is the answer (every printable key is in the list here, so a stray
  // character would answer first).
  uint16_t at_the_menu(bool utf8, const std::string& key) {
    start_caller(utf8);
    std::string every_key;
    for (char c = '!'; c <= '~'; ++c) every_key += c;
    type(key + "#");
    uint16_t got = 0;
    if (!finished([&] { got = get_menu_key(rt, every_key.c_str(), 0); })) return 0;
    EXPECT_TRUE(fixture::script.empty()) << "keys left over";
    return got;
  }

  // The key after a digit at a menu that takes numbers (the node list's),
  // then Enter: the deleting keys take the digit back, the others leave it.
  uint16_t after_a_digit(bool utf8, const std::string& key) {
    start_caller(utf8);
    type("1" + key + "\r");
    uint16_t got = 0;
    if (!finished([&] { got = get_menu_key(rt, "QA", 99); })) return 0xFFFF;
    EXPECT_TRUE(fixture::script.empty()) << "keys left over";
    return got;
  }
};

TEST_F(TerminalKeysTest, EveryKeyInAFieldAndAtTheMenu) {
  for (const terminal_row& row : TERMINALS) {
    for (size_t k = 0; k < KEY_COUNT; ++k) {
      if (row.keys[k].empty()) continue;
      const key_column& column = COLUMNS[k];
      SCOPED_TRACE(std::string(row.name) + ", " + column.name + " " + escape_bytes(row.keys[k]));
      EXPECT_STREQ(effect_name(column.does), effect_name(in_a_field(row.utf8, row.keys[k])));
      EXPECT_EQ('#', at_the_menu(row.utf8, row.keys[k]));
      bool deletes = column.does == effect::backspace || column.does == effect::delete_at;
      EXPECT_EQ(deletes ? 0 : (1 | 0x8000), after_a_digit(row.utf8, row.keys[k]));
    }
  }
}

// A caller without --utf8 on a terminal whose Backspace sends DEL and whose
// Delete sends a sequence: Backspace in the middle of the text deletes the
// character under the cursor until the terminal has sent its Delete key (at
// an earlier prompt here), and the one before the cursor from then on.
TEST_F(TerminalKeysTest, BackspaceAsDelWithoutUtf8) {
  const size_t DELETE_KEY = 7, BACKSPACE_KEY = 8;
  ASSERT_STREQ("Delete", COLUMNS[DELETE_KEY].name);
  ASSERT_STREQ("Backspace", COLUMNS[BACKSPACE_KEY].name);
  for (const terminal_row& row : TERMINALS) {
    const std::string& del = row.keys[DELETE_KEY];
    if (row.keys[BACKSPACE_KEY] != DEL || del.empty() || del[0] != '\x1b') continue;
    SCOPED_TRACE(row.name);
    EXPECT_STREQ("Delete", effect_name(in_a_field(false, DEL)));
    EXPECT_STREQ("Backspace", effect_name(in_a_field(false, DEL, "a" + del)));
  }
}

// ---- the rows are the terminfo entries --------------------------------------

// Runs a shell command; its standard output and whether it exited 0.
bool run(const std::string& command, std::string& out) {
  out.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return pclose(pipe) == 0;
}

TEST_F(TerminalKeysTest, RowsAreTheTerminfoEntries) {
  std::string out;
  if (!run("infocmp -V 2>/dev/null", out)) GTEST_SKIP() << "infocmp is not installed (ncurses-bin)";
  std::vector<std::string> missing;
  for (const terminal_row& row : TERMINALS) {
    if (!row.terminfo) continue;
    if (!run(std::string("infocmp ") + row.terminfo + " >/dev/null 2>&1", out)) {
      missing.push_back(row.terminfo);
      continue;
    }
    for (size_t k = 0; k < KEY_COUNT; ++k) {
      SCOPED_TRACE(std::string(row.terminfo) + " " + COLUMNS[k].capability);
      // tput writes the capability's bytes; it fails when the entry has none.
      bool has = run(std::string("tput -T ") + row.terminfo + " " + COLUMNS[k].capability +
                         " 2>/dev/null",
                     out);
      EXPECT_BYTES_EQ(row.keys[k], has ? out : std::string());
    }
  }
  if (!missing.empty()) {
    std::string names;
    for (const std::string& m : missing) names += " " + m;
    GTEST_SKIP() << "no terminfo entry for" << names << " (Debian's ncurses-term has them)";
  }
}

// ---- libtermkey's reading of the same sequences -----------------------------

#ifdef TOLLDOOR_HAVE_TERMKEY
// The key libtermkey reads in the bytes, as the effect the door must give
// it; `unexpected`, with `why` set, when libtermkey does not read them as
// exactly one key it names (a sequence it does not know).
effect reference_effect(const std::string& bytes, std::string& why) {
  // A terminal name terminfo does not know: only libtermkey's own decoding
  // of CSI and SS3 sequences is used, no terminfo entry.
  TermKey* tk = termkey_new_abstract("tolldoor-no-terminfo",
                                     TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_RAW);
  if (!tk) {
    why = "libtermkey could not start";
    return effect::unexpected;
  }
  termkey_push_bytes(tk, bytes.data(), bytes.size());
  std::vector<TermKeyKey> got;
  for (;;) {
    TermKeyKey key;
    TermKeyResult result = termkey_getkey(tk, &key);
    if (result == TERMKEY_RES_AGAIN) result = termkey_getkey_force(tk, &key);
    if (result != TERMKEY_RES_KEY) break;
    got.push_back(key);
  }
  char name[64] = "";
  if (!got.empty()) termkey_strfkey(tk, name, sizeof name, &got[0], TERMKEY_FORMAT_VIM);
  termkey_destroy(tk);
  if (got.size() != 1) {
    why = "libtermkey reads " + std::to_string(got.size()) + " keys, the first " + name;
    return effect::unexpected;
  }
  const TermKeyKey& key = got[0];
  if (key.type == TERMKEY_TYPE_FUNCTION) return effect::none;  // no function key does anything
  if (key.type != TERMKEY_TYPE_KEYSYM) {
    why = std::string("libtermkey reads no named key: ") + name;
    return effect::unexpected;
  }
  switch (key.code.sym) {  // a modifier (Shift) makes no difference to the door
    case TERMKEY_SYM_LEFT: return effect::left;
    case TERMKEY_SYM_RIGHT: return effect::right;
    case TERMKEY_SYM_UP:
    case TERMKEY_SYM_DOWN: return effect::none;
    case TERMKEY_SYM_PAGEUP:
    case TERMKEY_SYM_PAGEDOWN: return effect::none;
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND: return effect::home;
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT: return effect::end;
    case TERMKEY_SYM_INSERT: return effect::insert;
    case TERMKEY_SYM_DELETE: return effect::delete_at;
    default:
      ADD_FAILURE() << "libtermkey reads " << name << ", a key this table gives no effect";
      return effect::unexpected;
  }
}
#endif

TEST_F(TerminalKeysTest, LibtermkeyReadsTheSequencesAsTheDoorDoes) {
#ifndef TOLLDOOR_HAVE_TERMKEY
  GTEST_SKIP() << "libtermkey was not found at build time (Debian's libtermkey-dev)";
#else
  std::vector<std::string> compared, not_read;
  for (const terminal_row& row : TERMINALS) {
    for (size_t k = 0; k < KEY_COUNT; ++k) {
      const std::string& bytes = row.keys[k];
      if (bytes.size() < 2 || bytes[0] != '\x1b')
        continue;  // single bytes are a matter of convention
      std::string cell = std::string(row.name) + " " + COLUMNS[k].name + " " + escape_bytes(bytes);
      SCOPED_TRACE(cell);
      std::string why;
      effect reference = reference_effect(bytes, why);
      if (reference == effect::unexpected) {
        not_read.push_back(cell + ": " + why);
        continue;
      }
      compared.push_back(cell);
      EXPECT_STREQ(effect_name(reference), effect_name(in_a_field(row.utf8, bytes)));
    }
  }
  // The plain keys of xterm are what libtermkey reads best: if it read none
  // of them the comparison above would have been empty.
  std::string why;
  ASSERT_EQ(effect::left, reference_effect(TERMINALS[0].keys[0], why)) << why;
  std::string report = std::to_string(compared.size()) +
                       " sequences compared; not read by libtermkey:";
  for (const std::string& cell : not_read) report += "\n  " + cell;
  RecordProperty("libtermkey", report);
  std::printf("%s\n", report.c_str());
#endif
}

}  // namespace
