/*
 * Turns the arguments of the report command into report_options and then prints the finished
 * report. Parsing walks the arguments once and stops at the first complaint, which it leaves in
 * `why`; an empty `why` is what counts as success. The printing half gathers the log's data and
 * both list counts before it writes, so a failure in either leaves no partial report on stdout.
 */
#include "codes/report.h"

#include <cstdio>
#include <string_view>

#include "codes/commands.h"

namespace {

// The value of "--name VALUE" or "--name=VALUE" at args[i]; false when
// args[i] is not that option. An option without its value is an error.
bool value_of(std::string_view name, const std::vector<std::string>& args, size_t& i,
              std::string& value, std::string& why) {
  std::string_view arg = args[i];
  // For "--by=week" the character after the four of "--by" is '=', so the value is "week"; "--bye"
  // falls through. "--by=" gives an empty value, which the caller's own check refuses.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  if (i + 1 >= args.size()) {
    why = std::string(name) + " needs a value";
    value.clear();
    return true;
  }
  // Moves the caller's index onto the value, so that its loop does not read it again as an option.
  value = args[++i];
  return true;
}

bool read_by(const std::string& value, report_period& by) {
  if (value == "month")
    by = BY_MONTH;
  else if (value == "week")
    by = BY_WEEK;
  else if (value == "day")
    by = BY_DAY;
  else
    return false;
  return true;
}

}  // namespace

// `why` must come in empty: otherwise no argument is read and the result is false.
bool parse_report_options(const std::vector<std::string>& args, report_options& options,
                          std::string& why) {
  bool format_given = false;
  for (size_t i = 0; i < args.size() && why.empty(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (value_of("--by", args, i, value, why)) {
      // A missing value has already set `why`; testing it first keeps that message from being
      // replaced.
      if (why.empty() && !read_by(value, options.by))
        why = "--by takes month, week or day, not \"" + value + "\"";
    } else if (value_of("--since", args, i, value, why)) {
      if (why.empty() && !parse_iso_date(value, options.since))
        why = "--since takes a date YYYY-MM-DD, not \"" + value + "\"";
    } else if (value_of("--until", args, i, value, why)) {
      if (why.empty() && !parse_iso_date(value, options.until))
        why = "--until takes a date YYYY-MM-DD, not \"" + value + "\"";
    } else if (arg == "--ascii" || arg == "--csv" || arg == "--json") {
      // Repeating the same format is refused too.
      if (format_given) why = "give one of --ascii, --csv and --json";
      format_given = true;
      options.format = arg == "--ascii" ? REPORT_ASCII : arg == "--csv" ? REPORT_CSV : REPORT_JSON;
    } else if (arg.size() > 1 && arg[0] == '-') {
      why = "unknown option " + arg;
    } else {
      why = "report takes no " + arg;
    }
  }
  if (why.empty() && options.since > options.until) why = "--since is after --until";
  return why.empty();
}

int tool_report(visit_runtime& rt, const report_options& options) {
  revenue_report_data data;
  revenue_scanner scanner = report_scanner(data);
  if (read_tool_revenue_log(rt, scanner) != TOOL_DONE) return TOOL_FAILED;
  long codes_left[REPORT_PRICES] = {};
  // Index 0 is the $10 list and index 1 the $25 list.
  if (!count_tool_list(rt, code_list_10, codes_left[0]) ||
      !count_tool_list(rt, code_list_25, codes_left[1]))
    return TOOL_FAILED;
  std::string text = render_report(data, options, today_day_number(), codes_left);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return TOOL_DONE;
}
