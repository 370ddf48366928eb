#include "door/revenue_totals.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "door/settings.h"
#include "runtime/file_replace.h"
#include "runtime/keys.h"
#include "runtime/output.h"
#include "runtime/page_buffer.h"
#include "runtime/platform.h"
#include "runtime/session.h"

namespace {

constexpr char CTRL_Z = 0x1A;
// Blocks of the log read at once: few system calls, nearly every line lies
// wholly inside one block, and a block still sits in the processor's cache
// while it is added up.
constexpr size_t READ_BLOCK = size_t(1) << 17;
// A line still unfinished at the end of a block is kept in `partial`. Once it
// is longer than this (only a line of no known layout can be), it is cut
// down to what decides its total: whether it is a sale, and the money after
// its last "$" (squash_partial).
constexpr size_t PARTIAL_LIMIT = REVENUE_TEXT_LIMIT;
// More digits than this cannot be money; further digits are not added in.
constexpr int MAX_DIGITS = 15;

bool is_content(char c) { return uint8_t(c) > 0x20; }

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

// The index of the first byte at or after i that is not a CR, or the
// text's size when there is none.
size_t skip_crs(std::string_view text, size_t i) {
  while (i < text.size() && text[i] == '\r') ++i;
  return i;
}

// Reads `text` (what follows the "$") as far as it is money, into a fresh
// `m`. True when the money is complete: a character ended it, or both cent
// digits were read; false when the text ran out first (more of the line
// may follow).
bool read_money(money_reading& m, std::string_view text) {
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

// The money after a "$" of a line that a LF ends, read the short way: the
// LF stops it as any other character would, so no bounds are checked. It
// reads as read_money does, and leaves to read_money (false) what it does
// not read: a CR before the money is complete, and more than MAX_DIGITS
// dollar digits.
[[gnu::always_inline]] inline bool add_money_before_lf(revenue_sum& sum, const char* s) {
  int64_t dollars = 0;
  int digits = 0;
  for (; is_digit(*s); ++s) {
    if (++digits > MAX_DIGITS) return false;
    dollars = dollars * 10 + (*s - '0');
  }
  int64_t cents = 0;
  if (*s == '.' && is_digit(s[1])) {
    cents = (s[1] - '0') * 10;
    s += 2;
    if (is_digit(*s))
      cents += *s - '0';
    else if (*s == '\r')
      return false;
  } else {
    if (*s == '.') ++s;
    if (*s == '\r') return false;
  }
  sum.dollars += dollars;
  sum.cents += cents;
  return true;
}

// One line of the log, [line, end), whose last "$" is at `dollar` (null
// when it has none); `lf_at_end` when a LF stands at `end`.
[[gnu::always_inline]] inline void add_sale(revenue_sum& sum, const char* line, const char* dollar,
                                            const char* end, bool lf_at_end) {
  if (!has_content(std::string_view(line, size_t(end - line)))) return;
  ++sum.sales;
  if (!dollar || (lf_at_end && add_money_before_lf(sum, dollar + 1))) return;
  money_reading m;
  read_money(m, std::string_view(dollar + 1, size_t(end - dollar - 1)));
  sum.dollars += m.dollars;
  sum.cents += m.cents;
}

// For the 64 bytes at text: bit i of the result is set where text[i] is a
// LF, and `ctrl_z` is true when one of them is a Ctrl-Z. Both are looked
// for in one pass, while the bytes are in registers.
[[gnu::always_inline]] inline uint64_t line_ends(const char* text, bool& ctrl_z) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), z = _mm_set1_epi8(CTRL_Z);
  __m128i blocks[4], zs = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    blocks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
    zs = _mm_or_si128(zs, _mm_cmpeq_epi8(blocks[i], z));
    mask |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(blocks[i], lf)))) << (16 * i);
  }
  ctrl_z = _mm_movemask_epi8(zs) != 0;
  return mask;
#else
  uint64_t mask = 0;
  ctrl_z = false;
  for (int i = 0; i < 64; ++i) {
    mask |= uint64_t(text[i] == '\n') << i;
    ctrl_z |= text[i] == CTRL_Z;
  }
  return mask;
#endif
}

// The last "$" of the line [line, lf), or null. The money stands just
// before the line end, so the 16 bytes there are looked at in one go first.
[[gnu::always_inline]] inline const char* last_dollar(const char* line, const char* lf) {
  const char* from = lf;
#if defined(__SSE2__)
  if (lf - line >= 16) {
    __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lf - 16));
    unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(tail, _mm_set1_epi8('$'))));
    if (found) return lf - 16 + (31 - std::countl_zero(found));
    from = lf - 16;
  }
#endif
  while (from > line && from[-1] != '$') --from;
  return from > line ? from - 1 : nullptr;
}

// Sales on their way to the scanner's reader, which is told of them in
// batches, so that a long log costs it few calls.
constexpr size_t TOLD_AT_ONCE = 64;
template <size_t capacity>
struct told_sales {
  const revenue_scanner& scanner;
  size_t count = 0;
  revenue_line lines[capacity];
};

template <size_t capacity>
void tell_sales(told_sales<capacity>& told) {
  if (told.count > 0) told.scanner.each_sale(told.scanner.context, told.lines, told.count);
  told.count = 0;
}

// add_sale for a scanner whose reader is told of each sale: the line's
// share is read on its own, added, and the line put in the batch.
template <size_t capacity>
[[gnu::always_inline]] inline void add_told_sale(told_sales<capacity>& told, revenue_sum& sum,
                                                 const char* line, const char* dollar,
                                                 const char* end, bool lf_at_end) {
  revenue_sum share;
  add_sale(share, line, dollar, end, lf_at_end);
  if (share.sales == 0) return;
  sum.sales += 1;
  sum.dollars += share.dollars;
  sum.cents += share.cents;
  revenue_line& sale = told.lines[told.count];
  size_t length = size_t(end - line);
  sale.text = line;
  sale.length = length <= REVENUE_TEXT_LIMIT ? uint32_t(length) : 0;
  sale.dollar = dollar && sale.length ? uint32_t(dollar - line) : sale.length;
  sale.cents = share.dollars * 100 + share.cents;
  if (++told.count == capacity) tell_sales(told);
}

// One line (without its LF) into the scanner's sum, and to its reader.
void add_line(revenue_scanner& scanner, std::string_view line) {
  if (!scanner.each_sale) {
    revenue_add_line(scanner.sum, line);
    return;
  }
  size_t dollar = line.rfind('$');
  const char* start = line.data();
  told_sales<1> told{scanner};
  add_told_sale(told, scanner.sum, start,
                dollar == std::string_view::npos ? nullptr : start + dollar, start + line.size(),
                false);
  tell_sales(told);
}

// The lines that end in a stretch at `stretch`, `ends` having a bit set at
// each of its LFs, the first of them starting at `line`. Returns the start
// of the line after them.
template <bool told>
[[gnu::always_inline]] inline const char* add_lines_ending(told_sales<TOLD_AT_ONCE>& to_tell,
                                                           revenue_sum& sum, const char* line,
                                                           const char* stretch, uint64_t ends) {
  for (; ends; ends &= ends - 1) {
    const char* lf = stretch + std::countr_zero(ends);
    if constexpr (told)
      add_told_sale(to_tell, sum, line, last_dollar(line, lf), lf, true);
    else
      add_sale(sum, line, last_dollar(line, lf), lf, true);
    line = lf + 1;
  }
  return line;
}

// Adds up the whole lines of [p, end), which starts at the start of a line:
// the line ends of 64 bytes are found at once, so each line is looked at
// only for its first byte and its money at its end. It stops before a
// stretch that holds a Ctrl-Z, which the caller looks for. `told`: the
// scanner's reader is told of each sale (a copy of its own, so that the
// totals alone lose nothing to it).
// Returns the start of the first line not added (its end is not among the
// stretches looked at).
template <bool told>
const char* add_whole_lines(revenue_scanner& scanner, const char* p, const char* end) {
  revenue_sum sum = scanner.sum;  // kept in registers while the lines are added
  const char* line = p;
  told_sales<TOLD_AT_ONCE> to_tell{scanner};
  for (; end - p >= 64; p += 64) {
    bool ctrl_z;
    uint64_t ends = line_ends(p, ctrl_z);
    if (ctrl_z) break;
    line = add_lines_ending<told>(to_tell, sum, line, p, ends);
  }
  scanner.sum = sum;
  if constexpr (told) tell_sales(to_tell);
  return line;
}

#if defined(__x86_64__)
// The same with the 32-byte compares of processors that have them (nearly
// every x86-64 of the last decade): a third less time on a long log.
template <bool told>
[[gnu::target("avx2")]] const char* add_whole_lines_avx2(revenue_scanner& scanner, const char* p,
                                                         const char* end) {
  revenue_sum sum = scanner.sum;
  const char* line = p;
  told_sales<TOLD_AT_ONCE> to_tell{scanner};
  const __m256i lf = _mm256_set1_epi8('\n'), z = _mm256_set1_epi8(CTRL_Z);
  for (; end - p >= 64; p += 64) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i zs = _mm256_or_si256(_mm256_cmpeq_epi8(low, z), _mm256_cmpeq_epi8(high, z));
    if (!_mm256_testz_si256(zs, zs)) break;
    uint64_t ends = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)))) |
                    uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))) << 32;
    line = add_lines_ending<told>(to_tell, sum, line, p, ends);
  }
  scanner.sum = sum;
  if constexpr (told) tell_sales(to_tell);
  return line;
}
#endif

// add_whole_lines in the widest form the processor runs.
const char* add_lines(revenue_scanner& scanner, const char* p, const char* end) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide)
    return scanner.each_sale ? add_whole_lines_avx2<true>(scanner, p, end)
                             : add_whole_lines_avx2<false>(scanner, p, end);
#endif
  return scanner.each_sale ? add_whole_lines<true>(scanner, p, end)
                           : add_whole_lines<false>(scanner, p, end);
}

// The first Ctrl-Z of [p, end), or null.
const char* find_ctrl_z(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, CTRL_Z, size_t(end - p)));
}

}  // namespace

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
    if (const char* z = find_ctrl_z(p, lf ? lf : end)) {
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
  if (const char* z = find_ctrl_z(p, end)) {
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
