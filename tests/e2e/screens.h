// The door's main screen as the caller receives it, byte for byte, on each
// kind of terminal: the expected side of the end-to-end menu tests.
//
// A menu line is green text with its "~"-marked hot keys in bright white on
// an ANSI terminal, white (monochrome has no colours) with bright keys on a
// monochrome one, and keys in parentheses on a plain one; each line ends in
// the normal attribute.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/escapes.h"
#include "tests/support/files.h"
#include "tests/support/host_files.h"
#include "tests/support/scratch_tree.h"

namespace screens {

using namespace support;

enum class terminal { colour, mono, plain };

struct terminal_kind {
  const char* name;
  const char* xtrn_letter;  // line 10 of the drop file
  terminal kind;
};

inline const terminal_kind TERMINALS[] = {
    {"colour ANSI", "Y", terminal::colour},
    {"monochrome ANSI", "M", terminal::mono},
    {"plain", "N", terminal::plain},
};

// One menu line from its "~" text.
inline std::string menu_item(terminal t, std::string_view text) {
  std::string text_attr = t == terminal::colour ? FG_GREEN : "";
  std::string key_on = t == terminal::colour ? BOLD + FG_WHITE : BOLD;
  // Leaving the bright key: reset, then the text colour again.
  std::string key_off = RESET + text_attr;
  std::string out = t == terminal::plain ? "" : text_attr;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' && i + 1 < text.size()) {
      if (t == terminal::plain)
        out += std::string("(") + text[i + 1] + ")";
      else
        out += key_on + text[i + 1] + key_off;
      ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  if (t == terminal::colour) out += RESET;
  return out;
}

// The session's first byte on ANSI (the normal attribute), the clear screen
// and the title.
inline std::string title(terminal t) {
  switch (t) {
    case terminal::colour:
      return RESET + CLS + BOLD + FG_CYAN + "TOLLDOOR " + FG_RED + "1-900 " + FG_CYAN +
             "Redemption \r\n\r Version 2.3" + RESET + "\r\r\n";
    case terminal::mono:
      return RESET + CLS + BOLD + "TOLLDOOR 1-900 Redemption \r\n\r Version 2.3" + RESET + "\r\r\n";
    case terminal::plain: break;
  }
  return "\fTOLLDOOR 1-900 Redemption \r\n\r Version 2.3\r\r\n";
}

struct menu_shape {
  bool offer_10 = true;
  bool offer_25 = true;
  bool sysop = false;
};

inline std::string caller_menu(terminal t, const menu_shape& shape) {
  std::string out = menu_item(t, "~Information on using this service\r\n");
  if (shape.offer_10) out += menu_item(t, "Redeem your $~10 code for access\r\n");
  if (shape.offer_25) out += menu_item(t, "Redeem your $~25 code for access\r\n");
  return out + menu_item(t, "~Quit back to BBS\r\n");
}

inline std::string sysop_menu(terminal t) {
  std::string out;
  for (const char* line : {
           "\r\n -/\\/\\/\\- ~S~Y~S~O~P ~U~T~I~L~I~T~I~E~S -/\\/\\/\\-\r\n",
           "\r\n~! General Configuration of TOLLDOOR",
           "\r\n~@ Import set of $10 codes",
           "\r\n~# Import set of $25 codes",
           "\r\n~^ View TOLLDOOR Log File",
           "\r\n~- View TOLLDOOR Bad Code Log File",
           "\r\n~[ View $10 Code File        ~] View $25 Code File",
           "\r\n~{ Add a $10 Code            ~} Add a $25 Code",
           "\r\n~* Add up total amount of money made\r\n",
           "~( Find out how many $10 TAB codes are left\r\n",
           "~) Find out how many $25 TAB codes are left\r\n",
       })
    out += menu_item(t, line);
  return out;
}

// The sample's menu prompt, "\1n\1h\1yYour choice? \1w", after its "\r\n".
inline std::string prompt(terminal t) {
  switch (t) {
    case terminal::colour: return "\r\r\n" + BOLD + FG_YELLOW + "Your choice? " + FG_WHITE;
    case terminal::mono: return "\r\r\n" + BOLD + "Your choice? ";
    case terminal::plain: break;
  }
  return "\r\r\nYour choice? ";
}

// The whole screen of one pass of the menu; `first` adds the attribute
// reset that starts the session.
inline std::string menu_screen(terminal t, const menu_shape& shape, bool first = true) {
  std::string head = title(t);
  if (!first && t != terminal::plain) head = head.substr(RESET.size());
  return head + caller_menu(t, shape) + (shape.sysop ? sysop_menu(t) : "") + prompt(t);
}

// A menu key as echoed: the key, the normal attribute, a new line.
inline std::string echo(terminal t, char key) {
  return std::string(1, key) + (t == terminal::plain ? "" : RESET) + "\r\n";
}

// Sets line 10 of node n's drop file to the terminal's letter.
inline void set_terminal(const scratch_tree& tree, int node, const terminal_kind& kind) {
  replace_line(tree.node_dir(node) + "/xtrn.dat", XTRN_TERMINAL, kind.xtrn_letter);
}

}  // namespace screens
