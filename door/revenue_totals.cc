#include "door/revenue_totals.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "door/settings.h"
#include "runtime/keys.h"
#include "runtime/output.h"
#include "runtime/platform.h"
#include "runtime/session.h"

namespace {

constexpr char CTRL_Z = 0x1A;
// Blocks of the log read at once: few system calls, and nearly every line
// lies wholly inside one block.
constexpr size_t READ_BLOCK = size_t(1) << 20;
// A line still unfinished at the end of a block is kept in `partial`. Once it
// is longer than this (only a line of no known layout can be), it is cut
// down to what decides its total: whether it is a sale, and the money after
// its last "$" (squash_partial).
constexpr size_t PARTIAL_LIMIT = 4096;
// More digits than this cannot be money; further digits are not added in.
constexpr int MAX_DIGITS = 15;

bool is_content(char c) { return static_cast<unsigned char>(c) > 0x20; }

bool has_content(std::string_view line) {
  for (char c : line)
    if (is_content(c)) return true;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The money after a "$": dollars up to a ".", then at most two cent digits
// (one digit counts as tens of cents). A CR is no character of a text
// stream, so CRs may stand anywhere in it.
struct money_reading {
  int64_t dollars = 0;
  int64_t cents = 0;
  int digits = 0;  // dollar digits read (only the first MAX_DIGITS count)
  int stage = 0;   // 0 in the dollars, 1 after the point, 2 after one cent digit, 3 done
};

// Reads `text` (what follows the "$") as far as it is money. True when the
// money is complete: a character ended it, or both cent digits were read;
// false when the text ran out first (more of the line may follow).
bool read_money(money_reading& m, std::string_view text) {
  for (char c : text) {
    if (c == '\r') continue;
    if (m.stage == 0 && is_digit(c)) {
      if (++m.digits <= MAX_DIGITS) m.dollars = m.dollars * 10 + (c - '0');
    } else if (m.stage == 0 && c == '.') {
      m.stage = 1;
    } else if (m.stage == 1 && is_digit(c)) {
      m.cents = (c - '0') * 10;
      m.stage = 2;
    } else if (m.stage == 2 && is_digit(c)) {
      m.cents += c - '0';
      m.stage = 3;
      return true;
    } else {
      return true;
    }
  }
  return false;
}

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
    int n = width > 0 ? snprintf(text, sizeof text, "$%0*lld", width, static_cast<long long>(m.dollars))
                      : snprintf(text, sizeof text, "$");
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

}  // namespace

void revenue_add_line(revenue_sum& sum, std::string_view line) {
  if (!has_content(line)) return;
  ++sum.sales;
  size_t dollar = line.rfind('$');
  if (dollar == std::string_view::npos) return;
  money_reading m;
  read_money(m, line.substr(dollar + 1));
  sum.dollars += m.dollars;
  sum.cents += m.cents;
}

void revenue_feed(revenue_scanner& scanner, std::string_view bytes) {
  if (scanner.ended) return;
  if (const void* z = std::memchr(bytes.data(), CTRL_Z, bytes.size())) {
    bytes = bytes.substr(0, static_cast<const char*>(z) - bytes.data());
    scanner.ended = true;
  }
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  if (!scanner.partial.empty()) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (!lf) {
      scanner.partial.append(p, end);
      squash_partial(scanner.partial);
      return;
    }
    scanner.partial.append(p, lf);
    revenue_add_line(scanner.sum, scanner.partial);
    scanner.partial.clear();
    p = lf + 1;
  }
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (!lf) {
      scanner.partial.assign(p, end);
      squash_partial(scanner.partial);
      return;
    }
    revenue_add_line(scanner.sum, std::string_view(p, lf - p));
    p = lf + 1;
  }
}

revenue_sum revenue_finish(revenue_scanner& scanner) {
  revenue_add_line(scanner.sum, scanner.partial);
  scanner.partial.clear();
  scanner.sum.dollars += scanner.sum.cents / 100;
  scanner.sum.cents %= 100;
  return scanner.sum;
}

bool total_revenue_log(std::string_view path, revenue_sum& sum) {
  int fd = plat_open(path, PLAT_READ, PLAT_DENY_NONE, nullptr);
  if (fd < 0) return false;
  std::unique_ptr<char[]> block(new char[READ_BLOCK]);
  revenue_scanner scanner;
  bool ok = true;
  while (!scanner.ended) {
    long got = plat_read(fd, block.get(), READ_BLOCK);
    if (got < 0) ok = false;
    if (got <= 0) break;
    revenue_feed(scanner, std::string_view(block.get(), size_t(got)));
  }
  plat_close(fd);
  sum = revenue_finish(scanner);
  return ok;
}

void revenue_totals() {
  if (!is_sysop()) return;
  revenue_sum sum;
  if (!total_revenue_log(settings.revenue_log_path, sum)) {
    out_printf("\r\n\1h\1rFATAL ERROR #101 - Can Not Open %s\r\n", settings.revenue_log_path);
    out_printf("\r\nTo Fix This: Make sure that there is a %s file for", settings.revenue_log_path);
    out_printf("\r\n             it to look at.\r\n");
    pause_prompt();
    return;
  }
  out_printf("\r\n\1h\1cTotal Users That Used ZUZi: \1y%lld", static_cast<long long>(sum.sales));
  out_printf("\r\n\1h\1cMoney made by ZUZi: \1y$%lld.%.02lld\r\n",
             static_cast<long long>(sum.dollars), static_cast<long long>(sum.cents));
  pause_prompt();
}
