// How the revenue log's lines are read, for the readers that share it: the
// totals (revenue_log.h) and the sysop's report (door/revenue_report.h), which
// sorts the same sales by date and price. The whole lines of a long log
// are read here, 64 bytes at a time, by code that each reader has made for
// itself (revenue_whole_lines with its own sink), so that what it does with
// a sale is compiled into the loop; the rest of the reading (a line across
// two blocks, a CR inside the money, a Ctrl-Z) is done once, in
// store/revenue_log.cc.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/piece_reader.h"
#include "store/revenue_sum.h"

namespace revenue_lines {

// More digits than this cannot be money; further digits are not added in.
constexpr int MAX_DIGITS = 15;

inline bool is_content(char c) { return uint8_t(c) > 0x20; }

inline bool has_content(std::string_view line) {
  for (char c : line)
    if (is_content(c)) return true;
  return false;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The money after a "$": dollars up to a ".", then at most two cent digits
// (one digit counts as tens of cents). A CR is no character of a text
// stream, so CRs may stand anywhere in it.
struct money_reading {
  int64_t dollars = 0;
  int64_t cents = 0;
  int digits = 0;  // dollar digits read (only the first MAX_DIGITS count)
  int stage = 0;   // 0 in the dollars, 1 after the point, 2 after one cent digit, 3 done
};

// Reads `text` (what follows the "$") as far as it is money, into a fresh
// `m`. True when the money is complete: a character ended it, or both cent
// digits were read; false when the text ran out first (more of the line
// may follow).
bool read_money(money_reading& m, std::string_view text);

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
  const __m128i lf = _mm_set1_epi8('\n'), z = _mm_set1_epi8(TEXT_END);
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
    ctrl_z |= text[i] == TEXT_END;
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

// The line [line, end) with its last "$" and its share, as a reader is told
// of it.
inline revenue_line told_line(const char* line, const char* dollar, const char* end,
                              const revenue_sum& share) {
  size_t length = size_t(end - line);
  revenue_line told;
  told.text = line;
  told.length = length <= REVENUE_TEXT_LIMIT ? uint32_t(length) : 0;
  told.dollar = dollar && told.length ? uint32_t(dollar - line) : told.length;
  told.dollars = share.dollars;
  told.cents = share.cents;
  return told;
}

// The reader of the totals alone, told of nothing.
struct no_reader {
  static constexpr bool told = false;
  void sale(const revenue_line&) {}
};

// The lines that end in a stretch at `stretch`, `ends` having a bit set at
// each of its LFs, the first of them starting at `line`, into the sum and
// to the sink (of a reader that is told: Sink::told). Returns the start of
// the line after them.
template <class Sink>
[[gnu::always_inline]] inline const char* add_lines_ending(Sink& sink, revenue_sum& sum,
                                                           const char* line, const char* stretch,
                                                           uint64_t ends) {
  for (; ends; ends &= ends - 1) {
    const char* lf = stretch + std::countr_zero(ends);
    const char* dollar = last_dollar(line, lf);
    if constexpr (Sink::told) {
      revenue_sum share;
      add_sale(share, line, dollar, lf, true);
      if (share.sales) {
        sum.sales += 1;
        sum.dollars += share.dollars;
        sum.cents += share.cents;
        sink.sale(told_line(line, dollar, lf, share));
      }
    } else {
      add_sale(sum, line, dollar, lf, true);
    }
    line = lf + 1;
  }
  return line;
}

// Adds up the whole lines of [p, end), which starts at the start of a line:
// the line ends of 64 bytes are found at once, so each line is looked at
// only for its first byte and its money at its end. It stops before a
// stretch that holds a Ctrl-Z, which the caller looks for.
// Returns the start of the first line not added (its end is not among the
// stretches looked at).
template <class Sink>
const char* add_whole_lines(revenue_scanner& scanner, const char* p, const char* end, Sink& sink) {
  revenue_sum sum = scanner.sum;  // kept in registers while the lines are added
  const char* line = p;
  for (; end - p >= 64; p += 64) {
    bool ctrl_z;
    uint64_t ends = line_ends(p, ctrl_z);
    if (ctrl_z) break;
    line = add_lines_ending(sink, sum, line, p, ends);
  }
  scanner.sum = sum;
  return line;
}

#if defined(__x86_64__)
// The same with the 32-byte compares of processors that have them (nearly
// every x86-64 of the last decade): a third less time on a long log.
template <class Sink>
[[gnu::target("avx2")]] const char* add_whole_lines_avx2(revenue_scanner& scanner, const char* p,
                                                         const char* end, Sink& sink) {
  revenue_sum sum = scanner.sum;
  const char* line = p;
  const __m256i lf = _mm256_set1_epi8('\n'), z = _mm256_set1_epi8(TEXT_END);
  for (; end - p >= 64; p += 64) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i zs = _mm256_or_si256(_mm256_cmpeq_epi8(low, z), _mm256_cmpeq_epi8(high, z));
    if (!_mm256_testz_si256(zs, zs)) break;
    uint64_t ends = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)))) |
                    uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))) << 32;
    line = add_lines_ending(sink, sum, line, p, ends);
  }
  scanner.sum = sum;
  return line;
}
#endif

}  // namespace revenue_lines

// The whole lines of [p, end) read into the scanner's sum and, for a reader
// that is told, to its sink, in the widest form the processor runs; a
// reader that sorts the sales makes its revenue_whole_lines_fn of it.
template <class Sink>
const char* revenue_whole_lines(revenue_scanner& scanner, const char* p, const char* end,
                                Sink& sink) {
#if defined(__x86_64__)
  // Asked at each call (a load and a test of what the compiler's runtime
  // found at start-up), not kept in a static of its own.
  if (__builtin_cpu_supports("avx2"))
    return revenue_lines::add_whole_lines_avx2(scanner, p, end, sink);
#endif
  return revenue_lines::add_whole_lines(scanner, p, end, sink);
}
