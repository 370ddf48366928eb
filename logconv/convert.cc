/*
 * Rebuilds a log in one pass, judging each line by character positions alone: nobody checks that
 * the first 16 characters are a date. A converted line passes the field test, so a second run
 * changes nothing.
 */
#include "convert.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool log_line_has_number(std::string_view line) {
  constexpr size_t field_end = LOG_TIME_WIDTH + 6;  // " #NNNN"
  // 16 + 6 = 22 characters at least, which keeps every index below inside the line.
  if (line.size() < field_end) return false;
  if (line[LOG_TIME_WIDTH] != ' ' || line[LOG_TIME_WIDTH + 1] != '#') return false;
  for (size_t i = LOG_TIME_WIDTH + 2; i < field_end; ++i) {
    if (!is_digit(line[i])) return false;
  }
  return true;
}

log_conversion convert_log(std::string_view text) {
  log_conversion result{};
  // An eighth extra covers six added characters per 48 bytes; shorter lines may make the string
  // grow.
  result.text.reserve(text.size() + text.size() / 8 + LOG_UNKNOWN_NUMBER.size());
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    const size_t line_end = lf == std::string_view::npos ? text.size() : lf;
    const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(start, line_end - start);
    const std::string_view whole = text.substr(start, next - start);  // with its LF
    if (line.size() > LOG_TIME_WIDTH && !log_line_has_number(line)) {
      result.text.append(whole.substr(0, LOG_TIME_WIDTH));
      result.text.append(LOG_UNKNOWN_NUMBER);
      result.text.append(whole.substr(LOG_TIME_WIDTH));
      ++result.lines_converted;
    } else {
      result.text.append(whole);
    }
    start = next;
  }
  return result;
}
