// The commands of tolldoor-codes, run in the door's directory. Each prints
// its facts on standard output, one a line, and its failures on standard
// error with the file's name and the system's reason; each returns the
// program's exit code: 0 done, 1 refused or failed (the failed step changed
// nothing).
#pragma once

#include <string>
#include <vector>

#include "runtime/visit_runtime.h"
#include "store/code_list.h"
#include "store/revenue_log.h"

constexpr int TOOL_DONE = 0;
constexpr int TOOL_FAILED = 1;
constexpr int TOOL_USAGE = 2;

// Appends each ID file to the list, each all or nothing, and deletes it
// once its codes are in the list. Goes on with the next file after a
// failure; 1 when any file failed.
int tool_import(visit_runtime& rt, const code_list& list, const std::vector<std::string>& files);

// Puts one code of seven characters at the head of the list.
int tool_add(visit_runtime& rt, const code_list& list, const std::string& code);

// "10 N" and "25 N": the lines left in each list given.
int tool_count(visit_runtime& rt, const std::vector<const code_list*>& lists);

// The list's lines as the door reads them, one a line.
int tool_list(visit_runtime& rt, const code_list& list);

// "sales N" and "money D.CC" of the revenue log named in TOLLDOOR.CFG.
int tool_totals(visit_runtime& rt);

// Reads the revenue log named in TOLLDOOR.CFG into the scanner, as the
// totals read it (no log yet is no sale yet). TOOL_DONE, or TOOL_FAILED
// with the failure told on standard error.
int read_tool_revenue_log(visit_runtime& rt, revenue_scanner& scanner);

// The lines left in the list, under its lock, as count prints them; false
// with the failure told on standard error.
bool count_tool_list(visit_runtime& rt, const code_list& list, long& count);

// Writes a failure "tolldoor-codes: ..." to standard error.
void tool_error(visit_runtime& rt, const std::string& text);
