// The line editor. The working line lives in a local editor record; what the
// caller sees is kept in step with it by writing only the bytes that change.
//
// Escape sequences written (ANSI terminals only):
//   ESC[nD, ESC[nC   cursor left / right by n columns (ESC[D and ESC[C: by one)
//   ESC[s ESC[K ESC[u  save the cursor, erase to the end of the screen line,
//                    restore the cursor
//   the insert mark: ESC[s, ESC[nC to the right edge of an 80-column screen,
//                    the byte 0xB0 (light shade) bright and blinking, ESC[u
// Without ANSI only backspace and space move: the cursor stays at the end of
// the text, so the keys that need it inside the text do nothing.
//
// The key source turns a remote terminal's key sequences into the control
// keys below before they come here (Right is Ctrl-F, Delete is DEL, ...), so
// an ESC that reaches the editor is the Escape key alone and does nothing.
// DEL at the end of the text, where there is nothing at the cursor to
// delete, deletes the character before it: a terminal not yet known to be
// of the xterm kind may send DEL for its Backspace key. (Once it is known to
// be, the key source hands its DEL on as Backspace, Ctrl-H.)
#include "runtime/interaction.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/session_state.h"
#include "runtime/text_file.h"

namespace {

constexpr int LONGEST_LINE = 80;      // a larger maximum is taken as this
constexpr int SCREEN_COLUMNS = 80;    // the insert mark goes to the last of these
constexpr uint8_t FIELD_ATTR = 0x1F;  // bright white on blue
constexpr uint8_t MARK_BITS = ATTR_BRIGHT | ATTR_BLINK;
constexpr uint8_t MARK_BYTE = 0xB0;  // light shade
constexpr uint8_t BEL = 0x07;
constexpr const char* ERASE_REST = "\x1b[s\x1b[K\x1b[u";
constexpr int CONTINUE = -1;  // the key was handled; the line goes on

enum : uint8_t {
  KEY_CTRL_A = 0x01,
  KEY_CTRL_B = 0x02,  // also Home
  KEY_CTRL_D = 0x04,
  KEY_CTRL_E = 0x05,  // also End
  KEY_CTRL_F = 0x06,  // also Right
  KEY_CTRL_G = 0x07,
  KEY_BACKSPACE = 0x08,
  KEY_TAB = 0x09,
  KEY_ENTER = 0x0D,  // also Down
  KEY_CTRL_N = 0x0E,
  KEY_CTRL_R = 0x12,
  KEY_CTRL_V = 0x16,
  KEY_CTRL_W = 0x17,
  KEY_CTRL_X = 0x18,
  KEY_CTRL_Y = 0x19,
  KEY_CTRL_BACKSLASH = 0x1C,
  KEY_CTRL_RIGHT_BRACKET = 0x1D,  // also Left
  KEY_CTRL_UNDERSCORE = 0x1F,     // also Insert
  KEY_DEL = 0x7F,                 // also Delete
};

struct editor {
  char line[256];    // the working line; bytes from `length` on are not part of it
  uint16_t cursor;   // 0 to maximum
  uint16_t length;   // 0 to maximum
  uint16_t maximum;  // 0 to 80
  uint16_t flags;    // the call's IN_* flags
  bool insert_mode;  // off at every call's start
  bool mark_shown;   // the insert mark is on the screen
};

void move_left(visit_runtime& rt, int columns) {
  // A count of 0 is never sent: ESC[0D moves one column on real terminals.
  if (columns > 0) out_printf(rt, "\x1b[%dD", columns);
}

void move_right(visit_runtime& rt, int columns) {
  if (columns > 0) out_printf(rt, "\x1b[%dC", columns);
}

void repeat_char(visit_runtime& rt, uint8_t c, int times) {
  for (int i = 0; i < times; ++i) out_char(rt, c);
}

void repeat_text(visit_runtime& rt, const char* text, int times) {
  for (int i = 0; i < times; ++i) out_text(rt, text);
}

// The working line's first n bytes into the caller's buffer, NUL-terminated.
void copy_out(const editor& ed, char* buffer, int n) {
  std::memcpy(buffer, ed.line, size_t(n));
  buffer[n] = 0;
}

// ---- the insert mark ------------------------------------------------------

void show_mark(visit_runtime& rt, editor& ed) {
  out_printf(rt, "\x1b[s\x1b[%dC", SCREEN_COLUMNS - ed.cursor);
  uint8_t remembered = rt.output.current_attr;
  set_attr(rt, uint8_t(remembered | MARK_BITS));
  out_char(rt, MARK_BYTE);
  set_attr(rt, remembered);
  out_text(rt, "\x1b[u");
  ed.mark_shown = true;
}

void erase_mark(visit_runtime& rt, editor& ed) {
  out_printf(rt, "\x1b[s\x1b[%dC", SCREEN_COLUMNS - ed.cursor);
  out_text(rt, "\x1b[K\x1b[u");
  ed.mark_shown = false;
}

// The mark shows the mode: it comes back after a redraw or an erase to the
// end of the screen line took it away while insert mode stays on, and goes
// when insert mode ended by itself (a character or a tab space put at the
// last place of the field).
void keep_mark(visit_runtime& rt, editor& ed) {
  if (ed.insert_mode && !ed.mark_shown) {
    show_mark(rt, ed);
  } else if (!ed.insert_mode && ed.mark_shown) {
    erase_mark(rt, ed);
  }
}

// redraw_field, noting that its erase to the end of the line took the mark.
void redraw(visit_runtime& rt, editor& ed, const char* text, uint16_t length, uint16_t flags) {
  redraw_field(rt, text, ed.cursor, length, flags);
  if (ansi_terminal(rt.session)) ed.mark_shown = false;
}

// ---- start of a line ------------------------------------------------------

void start_line(visit_runtime& rt, editor& ed, const char* buffer) {
  if ((ed.flags & IN_FIELD) && ansi_terminal(rt.session)) {
    set_attr(rt, FIELD_ATTR);
    repeat_char(rt, ' ', ed.maximum);
    move_left(rt, ed.maximum);
  }
  // The carried word first, then (IN_EDIT) the caller's text, together at
  // most the maximum; the caller's buffer is never read past that.
  char* carry = rt.line_editor.wrap_carry;
  size_t length = std::min(strnlen(carry, sizeof rt.line_editor.wrap_carry - 1),
                           size_t(ed.maximum));
  std::memcpy(ed.line, carry, length);
  carry[0] = 0;
  if (ed.flags & IN_EDIT) {
    size_t more = strnlen(buffer, ed.maximum - length);
    std::memcpy(ed.line + length, buffer, more);
    length += more;
  }
  ed.line[length] = 0;
  out_plain(rt, ed.line);
  if ((ed.flags & IN_EDIT) && !(ed.flags & IN_FIELD) && ansi_terminal(rt.session))
    out_text(rt, ERASE_REST);
  ed.cursor = ed.length = uint16_t(length);
}

// ---- typing ---------------------------------------------------------------

uint8_t capitalised(const editor& ed, uint8_t key) {
  if (!(ed.flags & IN_CAPITALISE)) return key;
  bool word_start = ed.cursor == 0 || std::memchr(" -._", ed.line[ed.cursor - 1], 4) != nullptr;
  return uint8_t(word_start ? std::toupper(key) : std::tolower(key));
}

// Insert mode: makes room at the cursor, the line growing up to the maximum
// (at the maximum its last byte falls off). Returns the number of bytes from
// the cursor on that moved, 0 when the cursor was at the end of the text.
int open_gap(editor& ed) {
  int cursor = ed.cursor;
  int old_length = ed.length;
  if (ed.length < ed.maximum) ed.length++;
  if (cursor >= old_length) return 0;
  std::memmove(ed.line + cursor + 1, ed.line + cursor, size_t(ed.length - cursor - 1));
  return ed.length - cursor;
}

// Puts c at the cursor (cursor below the maximum), shifting the rest right
// first in insert mode and showing it moved.
void insert_char(visit_runtime& rt, editor& ed, uint8_t c) {
  if (ed.insert_mode) {
    int moved = open_gap(ed);
    // Only bytes of the text are written: with the cursor at its end nothing
    // moved, and the byte there is not part of the line.
    if (moved > 0) {
      out_printf_plain(rt, "%.*s", moved, ed.line + ed.cursor);
      out_printf_plain(rt, "\x1b[%dD", moved);
    }
    if (ed.cursor == ed.maximum - 1) {
      out_text(rt, "  \b\b");
      ed.insert_mode = false;
    }
  }
  ed.line[ed.cursor] = char(c);
  out_char(rt, c);
  ed.cursor++;
}

void tab(visit_runtime& rt, editor& ed) {
  do {
    if (ed.insert_mode) {
      open_gap(ed);
      if (ed.cursor == ed.maximum - 1) ed.insert_mode = false;
    }
    ed.line[ed.cursor] = ' ';
    out_char(rt, ' ');
    ed.cursor++;
  } while (ed.cursor < ed.maximum && ed.cursor % 4 != 0);
  if (ed.insert_mode) {
    // The spaces went in without the rest of the line being written again.
    ed.length = std::max(ed.length, ed.cursor);
    redraw(rt, ed, ed.line, ed.length, 0);
  }
}

// Word wrap: the key typed at the maximum starts the next line. Returns the
// length of the line that stays.
int wrap_line(visit_runtime& rt, editor& ed, char* buffer, uint8_t key) {
  const int maximum = ed.maximum;
  ed.length = uint16_t(maximum);
  int space = -1;
  if (key != ' ') {
    for (int i = maximum - 1; i >= 0; --i) {
      if (ed.line[i] == ' ') {
        space = i;
        break;
      }
    }
  }
  if (key == ' ' || space < maximum / 2) {
    // A space just ends the line; a word too long to carry stays whole and
    // only the new key goes on.
    if (key != ' ') {
      rt.line_editor.wrap_carry[0] = char(key);
      rt.line_editor.wrap_carry[1] = 0;
    }
    copy_out(ed, buffer, maximum);
    if (strip_invalid_codes(buffer)) redraw_field(rt, buffer, ed.cursor, ed.length, IN_CODES);
    out_char(rt, '\n');
    return maximum;
  }
  int word = maximum - space - 1;
  std::string carried(ed.line + space + 1, size_t(word));
  carried += char(key);
  copy_text(rt.line_editor.wrap_carry, carried);
  repeat_text(rt, "\b \b", word + 1);  // the word and the space before it
  copy_out(ed, buffer, space);
  // The screen cursor is at the cut now, so the redraw starts from there.
  if (strip_invalid_codes(buffer))
    redraw_field(rt, buffer, uint16_t(space), uint16_t(space), ed.flags);
  out_char(rt, '\n');
  return space;
}

int typed_key(visit_runtime& rt, editor& ed, char* buffer, uint8_t key) {
  if ((ed.flags & IN_WRAP) && ed.cursor == ed.maximum && !ed.insert_mode)
    return wrap_line(rt, ed, buffer, key);
  if (ed.cursor < ed.maximum) insert_char(rt, ed, capitalised(ed, key));
  return CONTINUE;
}

// ---- deleting -------------------------------------------------------------

// Moves the bytes after the cursor left by n, writing each, so that they
// close a gap of n at the cursor; the screen cursor ends where the
// shortened text ends.
void close_gap(visit_runtime& rt, editor& ed, int n) {
  for (int i = ed.cursor; i < ed.length - n; ++i) {
    ed.line[i] = ed.line[i + n];
    out_char(rt, uint8_t(ed.line[i]));
  }
}

void backspace(visit_runtime& rt, editor& ed) {
  if (ed.cursor == ed.length) {
    ed.cursor--;
    ed.length--;
    out_text(rt, "\b \b");
    return;
  }
  ed.cursor--;
  out_char(rt, '\b');
  close_gap(rt, ed, 1);
  ed.length--;
  out_char(rt, ' ');
  move_left(rt, ed.length - ed.cursor + 1);
}

void delete_at_cursor(visit_runtime& rt, editor& ed) {
  close_gap(rt, ed, 1);
  ed.length--;
  out_char(rt, ' ');
  move_left(rt, ed.length - ed.cursor + 1);
}

// Ctrl-D: the word from the cursor on and the spaces after it.
void delete_word_forward(visit_runtime& rt, editor& ed) {
  int end = ed.cursor;
  while (end < ed.length && ed.line[end] != ' ') end++;
  while (end < ed.length && ed.line[end] == ' ') end++;
  int n = end - ed.cursor;
  repeat_char(rt, ' ', n);
  move_left(rt, n);
  close_gap(rt, ed, n);
  repeat_char(rt, ' ', n);  // up to the old length
  move_left(rt, ed.length - ed.cursor);
  ed.length = uint16_t(ed.length - n);
}

// Ctrl-W: the spaces before the cursor and the word before them.
void delete_word_back(visit_runtime& rt, editor& ed) {
  int start = ed.cursor;
  while (start > 0 && ed.line[start - 1] == ' ') start--;
  while (start > 0 && ed.line[start - 1] != ' ') start--;
  int n = ed.cursor - start;
  if (ed.cursor == ed.length) {
    repeat_text(rt, "\b \b", n);
    ed.cursor = ed.length = uint16_t(start);
    return;
  }
  repeat_char(rt, '\b', n);
  ed.cursor = uint16_t(start);
  close_gap(rt, ed, n);
  repeat_char(rt, ' ', n);  // up to the old length
  move_left(rt, ed.length - ed.cursor);
  ed.length = uint16_t(ed.length - n);
}

// Ctrl-X: blanks the whole line, from the cursor to its end and back.
void clear_line(visit_runtime& rt, editor& ed) {
  repeat_char(rt, ' ', ed.length - ed.cursor);
  repeat_text(rt, "\b \b", ed.length);
  ed.cursor = ed.length = 0;
}

// ---- moving ---------------------------------------------------------------

void cursor_right(visit_runtime& rt, editor& ed) {
  if (!ansi_terminal(rt.session) || ed.cursor >= ed.length) return;
  out_text(rt, "\x1b[C");
  ed.cursor++;
}

void cursor_left(visit_runtime& rt, editor& ed) {
  if (!ansi_terminal(rt.session) || ed.cursor == 0) return;
  out_text(rt, "\x1b[D");
  ed.cursor--;
}

void next_word(visit_runtime& rt, editor& ed) {
  int p = ed.cursor;
  while (p < ed.length && ed.line[p] != ' ') p++;
  while (p < ed.length && ed.line[p] == ' ') p++;
  move_right(rt, p - ed.cursor);
  ed.cursor = uint16_t(p);
}

void previous_word(visit_runtime& rt, editor& ed) {
  int p = ed.cursor;
  while (p > 0 && ed.line[p - 1] == ' ') p--;
  while (p > 0 && ed.line[p - 1] != ' ') p--;
  move_left(rt, ed.cursor - p);
  ed.cursor = uint16_t(p);
}

void toggle_insert(visit_runtime& rt, editor& ed) {
  if (ed.insert_mode) {
    ed.insert_mode = false;
    redraw(rt, ed, ed.line, ed.length, 0);
  } else if (ed.cursor < ed.length) {
    ed.insert_mode = true;
    show_mark(rt, ed);
  }
}

// ---- ending the line ------------------------------------------------------

// Ctrl-V: the line centred in the maximum. Attribute codes take room in the
// buffer but not on the screen, so the padding shrinks until the whole fits
// in the maximum (the line itself never exceeds it, so no text is lost).
int centre_line(visit_runtime& rt, editor& ed, char* buffer) {
  if (ed.mark_shown) erase_mark(rt, ed);
  ed.line[ed.length] = 0;
  int visible = visible_length(ed.line);
  int pad = std::min((ed.maximum - visible) / 2, ed.maximum - ed.length);
  std::memset(buffer, ' ', size_t(pad));
  copy_out(ed, buffer + pad, ed.length);
  int total = pad + ed.length;
  if (ed.flags & IN_CODES) {
    redraw_field(rt, buffer, ed.cursor, uint16_t(total), IN_CODES);
  } else {
    repeat_text(rt, "\b", ed.cursor);
    out_text(rt, buffer);
    if (ed.flags & IN_FIELD) set_attr(rt, ATTR_NORMAL);
  }
  out_char(rt, '\n');
  return total;
}

uint16_t end_line(visit_runtime& rt, editor& ed, char* buffer) {
  ed.length = std::max(ed.length, ed.cursor);
  copy_out(ed, buffer, ed.length);
  if (strip_invalid_codes(buffer) || ed.insert_mode) redraw(rt, ed, buffer, ed.length, IN_CODES);
  if (ed.mark_shown) erase_mark(rt, ed);
  if (ed.flags & IN_FIELD) set_attr(rt, ATTR_NORMAL);
  if (!(ed.flags & IN_NO_NEWLINE)) {
    out_char(rt, '\r');
    if (!(ed.flags & IN_CODES)) out_char(rt, '\n');
  }
  return ed.length;
}

// One key other than Enter. Returns CONTINUE, or the result of get_line
// when the key ended the line (word wrap, Ctrl-V).
int handle_key(visit_runtime& rt, editor& ed, char* buffer, uint8_t key) {
  const bool codes = (ed.flags & IN_CODES) != 0;
  switch (key) {
    case KEY_CTRL_A:
      if (codes && ed.cursor <= ed.maximum - 3) insert_char(rt, ed, CODE_INTRO);
      break;
    case KEY_CTRL_B:
      if (ansi_terminal(rt.session) && ed.cursor > 0) {
        move_left(rt, ed.cursor);
        ed.cursor = 0;
      }
      break;
    case KEY_CTRL_D:
      if (ed.cursor < ed.length) delete_word_forward(rt, ed);
      break;
    case KEY_CTRL_E:
      if (ansi_terminal(rt.session) && ed.cursor < ed.length) {
        move_right(rt, ed.length - ed.cursor);
        ed.cursor = ed.length;
      }
      break;
    case KEY_CTRL_F: cursor_right(rt, ed); break;
    case KEY_CTRL_G:
      if (codes && ed.cursor < ed.maximum) insert_char(rt, ed, BEL);
      break;
    case KEY_BACKSPACE:
      if (ed.cursor > 0) backspace(rt, ed);
      break;
    case KEY_TAB:
      if (ed.cursor < ed.maximum) tab(rt, ed);
      break;
    case KEY_CTRL_N:
      if (ansi_terminal(rt.session) && ed.cursor < ed.length) next_word(rt, ed);
      break;
    case KEY_CTRL_R: redraw(rt, ed, ed.line, ed.length, 0); break;
    case KEY_CTRL_V: return centre_line(rt, ed, buffer);
    case KEY_CTRL_W:
      if (ed.cursor > 0) delete_word_back(rt, ed);
      break;
    case KEY_CTRL_X: clear_line(rt, ed); break;
    case KEY_CTRL_Y:
      if (ansi_terminal(rt.session)) {
        out_text(rt, ERASE_REST);
        ed.length = ed.cursor;
        ed.mark_shown = false;
      }
      break;
    case KEY_CTRL_BACKSLASH:
      if (ansi_terminal(rt.session) && ed.cursor > 0) previous_word(rt, ed);
      break;
    case KEY_CTRL_RIGHT_BRACKET: cursor_left(rt, ed); break;
    case KEY_CTRL_UNDERSCORE:
      if (ansi_terminal(rt.session)) toggle_insert(rt, ed);
      break;
    case KEY_DEL:
      if (ed.cursor < ed.length)
        delete_at_cursor(rt, ed);
      else if (ed.cursor > 0)
        backspace(rt, ed);
      break;
    default:
      if (key >= 0x20) return typed_key(rt, ed, buffer, key);
      break;  // other control keys mean nothing here
  }
  return CONTINUE;
}

}  // namespace

uint16_t get_line(visit_runtime& rt, char* buffer, uint16_t maximum, uint16_t flags) {
  editor ed{};
  ed.maximum = std::min<uint16_t>(maximum, LONGEST_LINE);
  ed.flags = flags;
  start_line(rt, ed, buffer);
  for (;;) {
    uint8_t key = get_key(rt, flags);
    if (key == KEY_ENTER) return end_line(rt, ed, buffer);
    int result = handle_key(rt, ed, buffer, key);
    if (result != CONTINUE) return uint16_t(result);
    ed.length = std::max(ed.length, ed.cursor);
    if ((flags & IN_EMPTY_EXIT) && ed.length == 0) {
      if (ed.mark_shown) erase_mark(rt, ed);
      return 0;
    }
    keep_mark(rt, ed);
  }
}

void redraw_field(visit_runtime& rt, const char* text, uint16_t cursor, uint16_t length,
                  uint16_t flags) {
  char field[257];
  int width = std::min<int>(length, int(sizeof field) - 1);
  std::snprintf(field, sizeof field, "%-*.*s", width, width, text);
  repeat_char(rt, '\b', cursor);
  if (flags & IN_CODES) {
    out_text(rt, field);
  } else {
    out_plain(rt, field);
  }
  if (ansi_terminal(rt.session)) {
    out_text(rt, ERASE_REST);
    if (cursor < length) move_left(rt, length - cursor);
  } else {
    // Blanks what an earlier, longer line left up to column 79.
    int rest = std::max(0, 79 - int(length));
    repeat_char(rt, ' ', rest);
    repeat_char(rt, '\b', rest);
  }
}
