// tolldoor-codes report: the sales of the revenue log by month, week or day
// and the pace of each code list (door/revenue_report.h makes it).
#pragma once

#include <string>
#include <vector>

#include "door/revenue_report.h"
#include "runtime/visit_runtime.h"

// Reads the report's own arguments: --by month|week|day, --since DATE,
// --until DATE (YYYY-MM-DD, "--name=VALUE" too) and one of --ascii, --csv,
// --json. False with *why saying what is wrong (a usage error).
bool parse_report_options(const std::vector<std::string>& args, report_options& options,
                          std::string& why);

// Prints the report of the revenue log named in TOLLDOOR.CFG and of both
// code lists, for today by the wall clock.
int tool_report(visit_runtime& rt, const report_options& options);
