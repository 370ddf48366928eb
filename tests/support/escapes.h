// The ANSI sequences the door sends, by name, so expected output reads like
// the screen:  CLS + BOLD + FG_CYAN + "TOLLDOOR " + ...
//
// The door's attribute byte numbers colours the PC way (bit 0 blue, bit 1
// green, bit 2 red), ANSI the other way round (1 red, 2 green, 4 blue);
// FG_OF_PC and BG_OF_PC translate a PC colour number into its sequence.
#pragma once

#include <string>

namespace support {

inline const std::string ESC = "\x1b";
inline const std::string ERASE_SCREEN = "\x1b[2J";
inline const std::string CURSOR_HOME = "\x1b[H";            // the cursor to the top left corner
inline const std::string CLS = ERASE_SCREEN + CURSOR_HOME;  // clear the screen
inline const std::string RESET = "\x1b[0m";  // attribute 7: white on black, no bold or blink
inline const std::string BOLD = "\x1b[1m";   // high intensity
inline const std::string BLINK = "\x1b[5m";

inline const std::string FG_BLACK = "\x1b[30m";
inline const std::string FG_RED = "\x1b[31m";
inline const std::string FG_GREEN = "\x1b[32m";
inline const std::string FG_YELLOW = "\x1b[33m";  // brown without high intensity
inline const std::string FG_BLUE = "\x1b[34m";
inline const std::string FG_MAGENTA = "\x1b[35m";
inline const std::string FG_CYAN = "\x1b[36m";
inline const std::string FG_WHITE = "\x1b[37m";

inline const std::string BG_BLACK = "\x1b[40m";
inline const std::string BG_RED = "\x1b[41m";
inline const std::string BG_GREEN = "\x1b[42m";
inline const std::string BG_BROWN = "\x1b[43m";
inline const std::string BG_BLUE = "\x1b[44m";
inline const std::string BG_MAGENTA = "\x1b[45m";
inline const std::string BG_CYAN = "\x1b[46m";
inline const std::string BG_WHITE = "\x1b[47m";

// Indexed by the PC colour number: 0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown/yellow, 7 white.
inline const std::string FG_OF_PC[8] = {FG_BLACK, FG_BLUE,    FG_GREEN,  FG_CYAN,
                                        FG_RED,   FG_MAGENTA, FG_YELLOW, FG_WHITE};
inline const std::string BG_OF_PC[8] = {BG_BLACK, BG_BLUE,    BG_GREEN, BG_CYAN,
                                        BG_RED,   BG_MAGENTA, BG_BROWN, BG_WHITE};

// Cursor moves and line erasing.
inline const std::string CURSOR_RIGHT = "\x1b[C";  // one column, no count written
inline const std::string CURSOR_LEFT = "\x1b[D";
inline const std::string SAVE_CURSOR = "\x1b[s";
inline const std::string RESTORE_CURSOR = "\x1b[u";
inline const std::string ERASE_EOL = "\x1b[K";      // from the cursor to the end of the line
inline const std::string CURSOR_QUERY = "\x1b[6n";  // asks the terminal where the cursor is
inline std::string cursor_right(unsigned n) { return "\x1b[" + std::to_string(n) + "C"; }
inline std::string cursor_left(unsigned n) { return "\x1b[" + std::to_string(n) + "D"; }

// What the caller's terminal sends: its answer to CURSOR_QUERY, and the
// usual sequences of its editing keys (other forms of the same keys are
// spelt out in the tests that decode them).
inline std::string cursor_report(unsigned row, unsigned column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "R";
}
inline const std::string VT_UP = "\x1b[A";
inline const std::string VT_DOWN = "\x1b[B";
inline const std::string VT_RIGHT = "\x1b[C";
inline const std::string VT_LEFT = "\x1b[D";
inline const std::string VT_HOME = "\x1b[1~";
inline const std::string VT_INSERT = "\x1b[2~";
inline const std::string VT_DELETE = "\x1b[3~";
inline const std::string VT_END = "\x1b[4~";
inline const std::string VT_PAGE_UP = "\x1b[5~";
inline const std::string VT_PAGE_DOWN = "\x1b[6~";
inline const std::string VT_F5 = "\x1b[15~";

}  // namespace support
