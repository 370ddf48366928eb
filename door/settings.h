// The door's two configuration files, read at start-up from the current
// directory: TOLLDOOR.CFG (the settings) and TABSTEXT.DAT (seven screen
// texts). One value per line; a line is cut at its first TAB (the rest is a
// remark) and loses trailing blanks and control bytes, so LF, CR LF and
// CR CR LF line ends all read the same.
#pragma once

#include <cstdint>

#include "runtime/platform.h"
#include "runtime/visit_runtime.h"

// The product's version, from the build's one version number.
constexpr const char* DOOR_VERSION = TOLLDOOR_VERSION;

struct door_settings {
  int16_t offer_10_codes;      // 1: $10 redemption offered and its list counted at quit
  int16_t offer_25_codes;      // 1: the same for $25
  float zuzi_percent_10;       // percent of a $10 call the service keeps
  float zuzi_percent_25;       // the same for a $25 call
  char revenue_log_path[81];   // the revenue log
  char info_file_path[81];     // the information file (menu key I)
  char bad_code_log_path[81];  // the bad-code log
  int16_t extend_unexpired;    // 1: a running subscription is extended from its end
  int16_t extend_level;        // ... for callers whose level is at most this
};

struct screen_texts {
  char menu_prompt[81];         // under the menu and the level list
  char code_prompt[81];         // before a code is typed
  char level_list_title[81];    // above the level list
  char level_refused_text[81];  // the chosen level needs a greater age
  char code_accepted_text[81];  // the code was in the list
  char code_rejected_text[81];  // it was not
  char level_granted_text[81];  // a level was granted
};

constexpr const char* SETTINGS_FILE = "TOLLDOOR.CFG";
constexpr const char* SCREEN_TEXTS_FILE = "TABSTEXT.DAT";

// Read the files; on failure print the error plainly and end the visit with
// code 1.
void load_settings(visit_runtime& rt, door_settings& settings);
void load_screen_texts(visit_runtime& rt, screen_texts& texts);

// Reads TOLLDOOR.CFG into `settings` as load_settings does, but returns
// false (settings untouched) when it cannot be opened: for the sysop's
// command-line tool, which reports the failure itself (*error, may be
// null, says why).
bool read_settings_file(door_settings& settings, plat_error* error);

// Clears the screen and writes the two title lines.
void draw_title(visit_runtime& rt);
