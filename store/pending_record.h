// What is in flight: a record, in the door's directory, of each sale and
// each import under way, so that whatever instant a door or the sysop's
// tool dies, the next one to start finishes what it left (a code put back,
// a sale's revenue-log line and telegram written, an imported ID file
// deleted), each exactly once.
//
// One file per visit that redeems a code and per import,
// TOLLPEND.<process>-<n>, locked by its owner while it lives (a record that
// can be locked is one whose owner has died; doc/developers.md, "The
// in-flight records", tells more). Each line ends with an LF and is flushed
// before the step it announces; texts are hexadecimal bytes:
//
//   visit <started> <node> <user>       the first line, before any code is taken
//   take <price> <code>                 under the list's lock, before the list without
//                                       the code replaces the list
//   grant <level> <log-from> <telegram-from> <log> <log-line> <telegram-file> <telegram>
//                                       before MODUSER.DAT is renamed into place
//   ungrant                             MODUSER.DAT could not be put in place after all
//   close <log-from> <telegram-from> <log-line> <telegram>
//                                       the closing's own lines, before it writes them
//   returned                            the code is back in its list
//   import <started> <price> <id-file>  the first line of an import, before the list
//                                       with the ID file's codes replaces the list
//
// <started> is wall-clock seconds; <log-from> and <telegram-from> are the
// lengths the files had before the line was written, where a search for it
// starts (from the start of a file that is shorter now).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/code_list.h"
#include "runtime/platform.h"
#include "runtime/file_replace.h"

// The name every record's file starts with (in the door's directory).
constexpr const char* PENDING_RECORD_BASE = "TOLLPEND";

// A record this process owns: its file open and locked.
struct pending_record {
  file_descriptor file;  // open and locked while the record exists
  std::string path;      // the file's name; empty when there is no record
  // The file's length as this door wrote it, whole lines only: it alone
  // writes the file it made and locked. -1 when not known (a line did not
  // go in, and may have left a piece behind).
  int64_t length = -1;
};

// Makes a new record whose first line is `first_line` (without its LF),
// locked, flushed to disk with its directory, with disk space set aside for
// the lines to come. False, with nothing left behind, when any of it fails;
// *error (may be null) then says why.
bool pending_begin(pending_record& record, std::string_view first_line, plat_error* error);
// Appends a line, flushed to disk; false when that failed (the line then
// counts as not written), *error (may be null) saying why.
bool pending_mark(pending_record& record, std::string_view line, plat_error* error);
// Deletes the record: everything it announced is done.
void pending_end(pending_record& record);
// Lets go of the record, leaving it for the next program to finish (or for
// any other program, which finds it unlocked from now on).
void pending_leave(pending_record& record);

// The bytes as a field: two lower-case hexadecimal digits per byte ("-" for
// none); from_hex is the way back, false on a malformed field.
std::string to_hex(std::string_view bytes);
bool from_hex(std::string_view field, std::string& bytes);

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

// Finishes, in the order they were started, the records of programs that
// have died (those whose lock can be had), each list lock waited for
// `patience_ms` at most; a record that cannot be finished now stays for the
// next program. Each one finished is told in the error log. The door runs
// this at its start, the sysop's tool before each command.
constexpr uint32_t PENDING_PATIENCE_MS = 5000;  // a list's lock, waited for at a start
void complete_pending_records(uint32_t patience_ms = PENDING_PATIENCE_MS);

// Finishes a record this process owns whose step failed half way (the list
// of a take or an import in place, but its directory not flushed), as the
// next program would; true when it is finished (and deleted), or when
// there is no record.
bool settle_pending_record(pending_record& record, uint32_t patience_ms);
