// The record of a visit's sale (store/pending_record.h), from before its
// code is taken until the sale is closed, and how the next program finishes
// a sale whose door died. Its lines, each flushed before the step it
// announces (texts are hexadecimal bytes):
//
//   visit <started> <node> <user>       the first line, before any code is taken
//                                       (flushed with the take's: it announces nothing)
//   take <price> <code>                 under the list's lock, before the list without
//                                       the code replaces the list
//   grant <level> <log-from> <telegram-from> <log> <log-line> <telegram-file> <telegram>
//                                       before MODUSER.DAT is renamed into place
//   ungrant                             MODUSER.DAT could not be put in place after all
//   close <log-from> <telegram-from> <log-line> <telegram>
//                                       the closing's own lines, before it writes them
//   returned                            the code is back in its list
//
// <started> is wall-clock seconds; <log-from> and <telegram-from> are the
// lengths the files had before the line was written, where a search for it
// starts (from the start of a file that is shorter now).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/platform.h"
#include "runtime/visit_runtime.h"
#include "store/code_list.h"
#include "store/pending_record.h"

// A visit's record of its sale; no record while `entry` is not open.
struct sale_record {
  pending_record entry;
};

// The revenue-log line and the sysop's telegram of a sale, with the lengths
// of the two files they are to be appended to.
struct announced_lines {
  std::string log_line, telegram;
  int64_t log_from = 0, telegram_from = 0;
};

// ---- The disk room a sale needs -------------------------------------------

// The length of a file the sale appends to, 0 when it is missing; `exact`
// (PLAT_EXACT_NAME or 0) as the file is appended to.
int64_t sale_file_length(std::string_view path, unsigned exact);
// The room for the sale's lines set aside at the end of the revenue log at
// `log_path` (appended to by the sysop's name in any letter case) and of
// the sysop's telegram file at `telegram_path` (by the host's exact name);
// false when the disk lacks it. A missing file is not made here (its first
// line makes it): the disk must have the room free instead.
bool reserve_sale_room(std::string_view log_path, std::string_view telegram_path,
                       plat_error* error);
// Whether the disk has the room a sale from `list` needs before its code
// is taken: the list without the code, once more should it have to go
// back, and a little for the rest; false with the system's words for a
// full disk.
bool room_for_list(const code_list& list, plat_error* error);

// ---- The record -------------------------------------------------------------

// Each step below is flushed to disk before it returns; false when the line
// did not go in (the step it announces is then not to be done), *error (may
// be null) saying why.

// The record made for the visit of user `user` on node `node` begun at
// wall-clock second `started`, before any code is taken.
bool sale_record_begin(sale_record& record, int64_t started, unsigned node, unsigned user,
                       plat_error* error);
// Under the list's lock, before the list without `code` is put in place.
bool sale_record_take(sale_record& record, const code_list& list, std::string_view code,
                      plat_error* error);
// Before MODUSER.DAT of `level` is renamed into place: the lines the sale
// is to write to the revenue log at `log_path` and the telegram file at
// `telegram_path`, which the next program writes when this one cannot.
bool sale_record_grant(sale_record& record, int16_t level, const announced_lines& lines,
                       std::string_view log_path, std::string_view telegram_path,
                       plat_error* error);
// MODUSER.DAT did not go into place after all: no level is granted.
bool sale_record_ungrant(sale_record& record);
// The closing's own lines, before it writes them in place of the grant's.
bool sale_record_close(sale_record& record, const announced_lines& lines, plat_error* error);
// The code is back in its list: the record is done and deleted.
void sale_record_returned(sale_record& record);
// Deletes the record: everything it announced is done (or nothing was).
void sale_record_end(sale_record& record);
// Lets go of the record, leaving it for the next program to finish.
void sale_record_leave(sale_record& record);
// A step failed half way (the list without the code in place, its
// directory not flushed): the record finished now as the next program
// would; true when it is finished and deleted, or when there is none.
bool sale_record_settle(visit_runtime& rt, sale_record& record, uint32_t patience_ms);

// The recovery of a sale's record (kind "visit") for
// finish_left_records: the sale's lines written once a level was
// granted, else the code put back at the head of its list. What was done
// goes to the error log.
bool recover_sale_record(visit_runtime& rt, std::string_view lines, const std::string& path,
                         uint32_t patience_ms);
constexpr record_recovery SALE_RECOVERY = {"visit", recover_sale_record};

// A revenue-log line or telegram (text as a text stream writes it, "\n"
// becoming CR LF on disk) appended to `path` exactly once: under the file's
// lock, waited for `patience_ms` at most, the file is searched from `from`
// (from its start when it is shorter now) for the text at the start of a
// line; it is appended only when not found. False when the file could not
// be locked, read or written. A `door_log` (the revenue log) is named in
// any letter case and has a broken last line cut off first (text_append);
// otherwise (the host's telegram file) the name is exact, its directory is
// made when missing, and the file's bytes stay as they are but for a piece
// of `text` at its end, torn by a power cut, which comes off before `text`
// goes on. A telegram written this way flags no node (the
// finishing program may know no node file): the sysop finds it the next
// time the host shows him his telegrams.
bool append_once(std::string_view path, std::string_view text, int64_t from, uint32_t patience_ms,
                 bool door_log);
