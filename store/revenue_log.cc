#include "store/revenue_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "store/revenue_lines.h"
#include "runtime/open_file.h"
#include "runtime/page_buffer.h"
#include "runtime/platform.h"

namespace {

// Blocks of the log read at once: few system calls, nearly every line lies
// wholly inside one block, and a block still sits in the processor's cache
// while it is added up.
constexpr size_t READ_BLOCK = size_t(1) << 17;
// A line still unfinished at the end of a block is kept in `partial`. Once it
// is longer than this (only a line of no known layout can be), it is cut
// down to what decides its total: whether it is a sale, and the money after
// its last "$" (squash_partial).
constexpr size_t PARTIAL_LIMIT = REVENUE_TEXT_LIMIT;

using namespace revenue_lines;
// What an unfinished line that grew past PARTIAL_LIMIT is cut down to:
// whether it is a sale, and its money after the last "$" written out short,
// so that the rest of the line, when it comes, reads on exactly as it would
// have read on after the whole text.
void squash_partial(std::string& partial) {
  if (partial.size() <= PARTIAL_LIMIT) return;
  bool sale = has_content(partial);
  size_t dollar = partial.rfind('$');
  std::string money;
  if (dollar != std::string::npos) {
    money_reading m;
    bool complete = read_money(m, std::string_view(partial).substr(dollar + 1));
    char text[48];
    // At most MAX_DIGITS digits, padded to as many as were read, so that
    // further digits still count only while the first fifteen last.
    int width = m.digits < MAX_DIGITS ? m.digits : MAX_DIGITS;
    int n = width > 0 ? std::snprintf(text, sizeof text, "$%0*lld", width,
                                      static_cast<long long>(m.dollars))
                      : std::snprintf(text, sizeof text, "$");
    money.assign(text, size_t(n));
    if (m.stage >= 1) money += '.';
    if (m.stage >= 2) money += char('0' + m.cents / 10);
    if (m.stage >= 3) money += char('0' + m.cents % 10);
    if (complete && m.stage < 3) money += ' ';  // ended by another character
  }
  partial.clear();
  if (sale) partial.push_back('x');
  partial += money;
}

// One line (without its LF) into the scanner's sum, and to its reader.
void add_line(revenue_scanner& scanner, std::string_view line) {
  size_t at = line.rfind('$');
  const char* start = line.data();
  const char* dollar = at == std::string_view::npos ? nullptr : start + at;
  const char* end = start + line.size();
  if (!scanner.each_sale) {
    add_sale(scanner.sum, start, dollar, end, false);
    return;
  }
  revenue_sum share;
  add_sale(share, start, dollar, end, false);
  if (share.sales == 0) return;
  scanner.sum.sales += 1;
  scanner.sum.dollars += share.dollars;
  scanner.sum.cents += share.cents;
  scanner.each_sale(scanner.context, told_line(start, dollar, end, share));
}

// The whole lines of [p, end): by the reader's own code, or for the totals
// alone.
const char* add_lines(revenue_scanner& scanner, const char* p, const char* end) {
  if (scanner.whole_lines) return scanner.whole_lines(scanner, p, end);
  no_reader none;
  return revenue_whole_lines(scanner, p, end, none);
}

}  // namespace

long double sale_share(float percent, float price) {
  return (100.0L - static_cast<long double>(percent)) * static_cast<long double>(price) / 100.0L;
}

std::string share_money_text(long double share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2Lf", share);
  std::string s = text;
  // One dollar digit: pad to two. A negative share cannot be padded this
  // way and is written as it is.
  if (s.find('.') == 1 && s[0] >= '0' && s[0] <= '9') return "$0" + s;
  return "$" + s;
}

std::string revenue_line_of(const revenue_sale& sale) {
  std::string money = share_money_text(sale_share(sale.percent, sale.price));
  const plat_local_time& t = sale.when;
  char line[256];
  std::snprintf(line, sizeof line,
                "%02d-%02d-%02d %02d:%02d #%.04i %-25.*s %.*s  %i  $%.2f  %s\r\n", t.month, t.day,
                t.year, t.hour, t.minute, sale.caller_number, int(sale.caller_name.size()),
                sale.caller_name.data(), int(sale.code.size()), sale.code.data(), sale.level,
                double(sale.price), money.c_str());
  return line;
}

namespace {

// Reads the field of `line` from `at` up to the next space (or the end),
// moving `at` past it; empty when there is none.
std::string_view next_field(std::string_view line, size_t& at) {
  size_t end = std::min(line.find(' ', at), line.size());
  std::string_view field = line.substr(at, end - at);
  at = end;
  return field;
}

// Moves `at` past exactly `spaces` spaces; false when they are not there.
bool skip_spaces(std::string_view line, size_t& at, size_t spaces) {
  if (line.substr(at, spaces) != std::string_view("    ").substr(0, spaces)) return false;
  at += spaces;
  return true;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), revenue_lines::is_digit);
}

// "NN-NN-NNNN", "NN:NN", "$D.CC": digits where the pattern has N, the
// pattern's own characters elsewhere.
bool has_form(std::string_view text, std::string_view form) {
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i)
    if (form[i] == 'N' ? !revenue_lines::is_digit(text[i]) : text[i] != form[i]) return false;
  return true;
}

bool is_money(std::string_view text) {
  size_t point = text.find('.');
  return text.size() >= 5 && text[0] == '$' && point == text.size() - 3 &&
         all_digits(text.substr(1, point - 1)) && all_digits(text.substr(point + 1));
}

}  // namespace

bool parse_revenue_line(std::string_view line, revenue_entry& entry) {
  // The date, the time and the caller's number, then the name in a field
  // of 25 characters (it may hold spaces), then the rest by its spaces.
  constexpr size_t NAME_AT = 23, NAME_WIDTH = 25;
  if (line.size() < NAME_AT + NAME_WIDTH || !has_form(line.substr(0, 17), "NN-NN-NNNN NN:NN ") ||
      line[17] != '#' || line[22] != ' ' || !all_digits(line.substr(18, 4)))
    return false;
  entry.date = line.substr(0, 10);
  entry.time = line.substr(11, 5);
  entry.caller_number = std::stoi(std::string(line.substr(18, 4)));
  std::string_view name = line.substr(NAME_AT, NAME_WIDTH);
  entry.caller_name = name.substr(0, name.find_last_not_of(' ') + 1);
  size_t at = NAME_AT + NAME_WIDTH;
  if (!skip_spaces(line, at, 1)) return false;
  entry.code = next_field(line, at);
  if (entry.code.size() != 7 || !skip_spaces(line, at, 2)) return false;
  std::string_view level = next_field(line, at);
  if (!all_digits(level) || level.size() > 5 || !skip_spaces(line, at, 2)) return false;
  entry.level = std::stoi(std::string(level));
  entry.price = next_field(line, at);
  if (!is_money(entry.price) || !skip_spaces(line, at, 2)) return false;
  entry.share = next_field(line, at);
  return is_money(entry.share) && at == line.size();
}

bool revenue_lines::read_money(money_reading& m, std::string_view text) {
  size_t i = skip_crs(text, 0);
  for (; i < text.size() && is_digit(text[i]); i = skip_crs(text, i + 1))
    if (++m.digits <= MAX_DIGITS) m.dollars = m.dollars * 10 + (text[i] - '0');
  if (i == text.size()) return false;
  if (text[i] != '.') return true;
  m.stage = 1;
  i = skip_crs(text, i + 1);
  if (i == text.size()) return false;
  if (!is_digit(text[i])) return true;
  m.cents = (text[i] - '0') * 10;
  m.stage = 2;
  i = skip_crs(text, i + 1);
  if (i == text.size()) return false;
  if (!is_digit(text[i])) return true;
  m.cents += text[i] - '0';
  m.stage = 3;
  return true;
}


void revenue_add_line(revenue_sum& sum, std::string_view line) {
  size_t dollar = line.rfind('$');
  const char* start = line.data();
  add_sale(sum, start, dollar == std::string_view::npos ? nullptr : start + dollar,
           start + line.size(), false);
}

void revenue_feed(revenue_scanner& scanner, std::string_view bytes) {
  if (scanner.ended) return;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  if (!scanner.partial.empty()) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (const char* z = find_text_end(p, lf ? lf : end)) {
      scanner.partial.append(p, z);
      squash_partial(scanner.partial);
      scanner.ended = true;
      return;
    }
    if (!lf) {
      scanner.partial.append(p, end);
      squash_partial(scanner.partial);
      return;
    }
    scanner.partial.append(p, lf);
    add_line(scanner, scanner.partial);
    scanner.partial.clear();
    p = lf + 1;
  }
  p = add_lines(scanner, p, end);
  if (const char* z = find_text_end(p, end)) {
    end = z;
    scanner.ended = true;
  }
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (!lf) {
      scanner.partial.assign(p, end);
      squash_partial(scanner.partial);
      return;
    }
    add_line(scanner, std::string_view(p, lf - p));
    p = lf + 1;
  }
}

revenue_sum revenue_finish(revenue_scanner& scanner) {
  add_line(scanner, scanner.partial);
  scanner.partial.clear();
  scanner.sum.dollars += scanner.sum.cents / 100;
  scanner.sum.cents %= 100;
  return scanner.sum;
}

bool read_revenue_log(std::string_view path, revenue_scanner& scanner, plat_error* error) {
  file_descriptor log(plat_open(path, PLAT_READ, PLAT_DENY_NONE, error));
  if (!log.is_open()) return false;
  // A log is mapped where it can be, so that its bytes are not copied
  // first; it is still fed a block at a time, so that each block is looked
  // at while it is in the cache. Lines appended meanwhile are not counted,
  // as they would not be once the reading had passed the end.
  int64_t length = plat_file_length(log.fd, error);
  if (length > 0) {
    file_map mapped(log.fd, size_t(length));
    if (mapped.data) {
      log.reset();
      for (size_t at = 0; at < mapped.size && !scanner.ended; at += READ_BLOCK)
        revenue_feed(scanner,
                     std::string_view(mapped.data + at, std::min(READ_BLOCK, mapped.size - at)));
      revenue_finish(scanner);
      return true;
    }
  }
  page_buffer block(READ_BLOCK);
  if (!block.data) return plat_fail(error, plat_no_memory());
  bool ok = true;
  while (!scanner.ended) {
    long got = plat_read(log.fd, block.data, READ_BLOCK, error);
    if (got < 0) ok = false;
    if (got <= 0) break;
    revenue_feed(scanner, std::string_view(block.data, size_t(got)));
  }
  revenue_finish(scanner);
  return ok;
}

bool total_revenue_log(std::string_view path, revenue_sum& sum, plat_error* error) {
  revenue_scanner scanner;
  bool ok = read_revenue_log(path, scanner, error);
  sum = scanner.sum;
  return ok;
}
