// The access-level choice after a sale (and again through menu key C): the
// levels sold for the price come from 1000zuzi.cfg or 2500zuzi.cfg, some only
// from a minimum age; the chosen one goes to the host in MODUSER.DAT in the
// node directory, which the host applies to the caller's record after the
// door has ended.
//
// A level file: line 1 the number of entries N, then N entries of twelve
// lines each (title, minimum age, then the texts of MODUSER.DAT lines 1, 2,
// 4, 5, 10, 11, 6, 7 and 9, then the days of access). Each line is read as
// at most 80 characters up to its LF and trimmed (cut at a TAB, trailing
// blanks and control bytes dropped). At most 19 entries are used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/visit_context.h"
#include "runtime/platform.h"
#include "runtime/visit_runtime.h"
#include "store/code_list.h"

constexpr int LEVEL_SLOTS = 20;  // entries 1-19; slot 0 is never used

struct level_entry {
  std::string level_title;  // shown in the list
  std::string minimum_age;  // decimal: listed and accepted only from this age
  std::string mod_line_1;   // MODUSER.DAT lines, copied as the sysop wrote them
  std::string mod_line_2;
  std::string mod_line_4;
  std::string mod_line_5;
  std::string mod_line_10;
  std::string mod_line_11;
  std::string mod_line_6;
  std::string mod_line_7;
  std::string mod_line_9;
  std::string access_days;  // decimal days of access the level gives
};

enum level_file_problem : int {
  LEVELS_OK = 0,
  LEVELS_MISSING,     // no level file
  LEVELS_UNREADABLE,  // it exists but cannot be read
  LEVELS_NONE,        // its count is 0 or less
  LEVELS_SHORT,       // fewer lines than its count promises
  LEVELS_TOO_MANY,    // more than 19 entries (the first 19 are used)
  LEVELS_WRAPPING,    // an entry's credits, minutes or level is a number today's host
                      // would wrap: the entries before it are used
};

// A level file as read for one choice. Each choice reads the file once and
// hands the table on: the sale's check that levels are on sale reads it for
// the choice that follows the sale, menu key C reads it afresh.
struct level_table {
  level_file_problem problem = LEVELS_OK;  // what was wrong with the file as read
  plat_error error;                        // with LEVELS_UNREADABLE, the system's reason
  int16_t count = 0;                       // N as line 1 gives it
  int16_t usable = 0;                      // complete entries read, at most 19
  int16_t wrapping_entry = 0;              // with LEVELS_WRAPPING: the entry
  int wrapping_line = 0;                   // and its MODUSER.DAT line (1, 2 or 9)
  level_entry entry[LEVEL_SLOTS];          // entry[1] .. entry[usable]
};

// What is wrong with the level file `file` as `table` was read from it, in
// words ("the level file 1000zuzi.cfg is missing"); empty for LEVELS_OK.
std::string level_file_fault(const level_table& table, const char* file);

// Today's host reads MODUSER.DAT lines 1, 2 and 9 as a C library reads a
// long (leading white space, a sign, digits) into a 32-bit int, so a
// number outside -2,147,483,648 .. 2,147,483,647 wraps: 5,000,000,000
// credits become 705,032,704. The value the line holds, kept to the range
// of 64 bits; false when it is outside the 32-bit range.
bool host_number(std::string_view line, int64_t& value);

// Reads a level file. With LEVELS_SHORT, LEVELS_TOO_MANY and
// LEVELS_WRAPPING the complete entries before the fault are usable: an
// entry that today's host would read as other numbers than the sysop
// wrote is never sold, nor any after it, as for a file cut short there.
// With LEVELS_UNREADABLE the table's error holds the system's reason.
level_table read_level_table(const char* path);

// The birth date today's host writes into XTRN.DAT for a user without one.
constexpr std::string_view NO_BIRTH_DATE = "01/01/00";

// Whole years from a birth date MM/DD/YY (XTRN.DAT) to `today`. A two-digit
// year is the latest year ending in those digits that is not after today's
// year; year places that are not digits, and NO_BIRTH_DATE, give 0; never
// below 0.
int16_t caller_age(const char* birth_date, const plat_local_time& today);

// The caller's expiry after buying `access_days`: from his present expiry
// when it is later than now and extend_unexpired is 1 and his level is at
// most extend_level, otherwise from now. A purchase never shortens what
// the caller holds: the result is never earlier than his present expiry.
// Today's host keeps the expiry as a signed 32-bit time (past 7fffffff a
// date reads as one before 1970 and never expires), so a worked-out expiry
// stops at 7fffffff; a present expiry above that is kept as it is.
uint32_t new_expiry(int64_t now, uint32_t expiry_time, int64_t access_days,
                    int16_t extend_unexpired, int16_t extend_level, uint8_t security_level);

// The bytes of MODUSER.DAT for an entry and an expiry, for a caller now at
// `security_level`: eleven lines ending CR CR LF, the expiry in lower-case
// hexadecimal followed by a blank, no line end after line 11. Line 2 is
// left empty when today's host would read from it a level below the
// caller's (it takes any level below 90): an empty line keeps his level.
std::string moduser_bytes(const level_entry& entry, uint32_t expiry, uint8_t security_level);

// Lists the levels of `table` (the level file of `list`, read just before)
// that the caller may have, reads the choice and writes MODUSER.DAT;
// returns once a level is granted, or at once when no level can be granted
// (the level file is missing or faulty, or MODUSER.DAT cannot be written):
// the caller is then asked to contact the sysop and the sysop gets a
// telegram line about it.
void choose_level(visit_context& v, const code_list& list, const level_table& table);
// Menu key C: the choice again, from the level file of the list of the
// visit's sale read afresh; nothing before a code was redeemed.
void choose_level_again(visit_context& v);

// True when a code was sold but no level could be granted for it because of
// such a fault: Q then leaves the door without a sale line.
bool sale_without_level(const visit_state& sale);
