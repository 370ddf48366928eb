// What is in flight: a record, in the door's directory, of each piece of
// work under way that must be finished whatever instant its program dies
// (a sale, an import), so that the next program to start finishes it,
// exactly once.
//
// One file per piece of work, TOLLPEND.<process>-<n>, locked by its owner
// while it lives (a record that can be locked is one whose owner has died;
// doc/developers.md, "The in-flight records", tells more). Each line ends
// with an LF and is flushed before the step it announces. The first line
// starts with the record's kind and the wall-clock second the work began
// ("visit 1780000000 ...", "import 1780000000 ..."); what follows, and the
// lines after it, are the feature's own. The records know no feature: each
// feature that writes them hands its recovery in (record_recovery), and a
// record of a kind no one recovers is left alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <span>
#include "runtime/open_file.h"
#include "runtime/platform.h"
#include "runtime/visit_runtime.h"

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
// *error (may be null) then says why. A first line that announces nothing
// by itself (the next line announces the first step) need not be flushed
// (`flush_first_line` false): the next line's flush takes it to disk, and
// until then a power cut leaves a record of nothing begun.
bool pending_begin(pending_record& record, std::string_view first_line, plat_error* error,
                   bool flush_first_line = true);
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

// A record's line in fields: the runs of characters between spaces.
std::vector<std::string_view> record_fields(std::string_view line);
// A field of decimal digits (at most 19) as a number; false for any other.
bool record_number(std::string_view field, int64_t& value);

// How a feature finishes the work of its records: `kind` is the first word
// of their first line; `recover` is given the record's whole lines (a line
// its writer's death cut short is left out) and the record's path (for the
// error log), may wait `patience_ms` for each lock it takes, and returns
// true when the work is done, when the record is deleted. False leaves the
// record for the next program, as does a record `recover` cannot read.
using record_recovery_fn = bool (*)(visit_runtime& rt, std::string_view lines,
                                    const std::string& path, uint32_t patience_ms);
struct record_recovery {
  const char* kind;
  record_recovery_fn recover;
};

// Finishes, in the order they were started, the records of programs that
// have died (those whose lock can be had) through the recovery of their
// kind; a record that cannot be finished now stays for the next program.
void finish_left_records(visit_runtime& rt, std::span<const record_recovery> recoveries,
                         uint32_t patience_ms);

// Finishes a record this process owns whose step failed half way (the list
// of a take or an import in place, but its directory not flushed), as the
// next program would, through `recover`; true when it is finished (and
// deleted), or when there is no record.
bool settle_pending_record(visit_runtime& rt, pending_record& record, record_recovery_fn recover,
                           uint32_t patience_ms);
