#include "door/revenue_report.h"

#include "store/revenue_lines.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int BAR_WIDTH = 40;  // characters of the longest bar

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits text[from, from + count); -1 when one is not a
// digit.
int digits_at(std::string_view text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (!is_digit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

[[gnu::always_inline]] inline bool is_date(int year, int month, int day) {
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 &&
         (day <= 28 || day <= days_in_month(year, month));
}

struct civil_date {
  int year, month, day;
};

civil_date date_of_day(int32_t days) {
  int64_t z = int64_t(days) + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = int(doy - (153 * mp + 2) / 5 + 1);
  int month = int(mp < 10 ? mp + 3 : mp - 9);
  return {int(yoe + era * 400 + (month <= 2)), month, day};
}

// Monday 0 ... Sunday 6; day 0 was a Thursday.
int weekday(int32_t days) { return int(((int64_t(days) + 3) % 7 + 7) % 7); }

// The ISO week of a day: the week's year is that of its Thursday.
void iso_week(int32_t days, int& year, int& week) {
  int32_t thursday = days - weekday(days) + 3;
  year = date_of_day(thursday).year;
  week = (thursday - day_number(year, 1, 1)) / 7 + 1;
}

// The first day of the period that `days` lies in.
int32_t period_start(report_period by, int32_t days) {
  switch (by) {
    case BY_MONTH: {
      civil_date d = date_of_day(days);
      return day_number(d.year, d.month, 1);
    }
    case BY_WEEK: return days - weekday(days);
    case BY_DAY: break;
  }
  return days;
}

// The first day of the period after the one that starts on `start`.
int32_t next_period(report_period by, int32_t start) {
  switch (by) {
    case BY_MONTH: {
      civil_date d = date_of_day(start);
      return d.month == 12 ? day_number(d.year + 1, 1, 1) : day_number(d.year, d.month + 1, 1);
    }
    case BY_WEEK: return start + 7;
    case BY_DAY: break;
  }
  return start + 1;
}

// "2026-11", "2026-W47", "2026-11-20".
std::string period_label(report_period by, int32_t start) {
  char text[32];
  civil_date d = date_of_day(start);
  if (by == BY_MONTH) {
    std::snprintf(text, sizeof text, "%04d-%02d", d.year, d.month);
  } else if (by == BY_WEEK) {
    int year, week;
    iso_week(start, year, week);
    std::snprintf(text, sizeof text, "%04d-W%02d", year, week);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  }
  return text;
}

std::string date_text(int32_t days) { return period_label(BY_DAY, days); }

// "D.CC" of a sum whose cents may be 100 or more.
std::string money_text(const revenue_sum& sum) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%02lld",
                static_cast<long long>(sum.dollars + sum.cents / 100),
                static_cast<long long>(sum.cents % 100));
  return text;
}

void add_into(revenue_sum& into, const revenue_sum& sum) {
  into.sales += sum.sales;
  into.dollars += sum.dollars;
  into.cents += sum.cents;
}

static_assert(std::endian::native == std::endian::little,
              "a line's date is read as little-endian words");

// One sale of the line's share into the sum.
[[gnu::always_inline]] inline void add_sale_of(revenue_sum& sum, const revenue_line& line) {
  sum.sales += 1;
  sum.dollars += line.dollars;
  sum.cents += line.cents;
}

// The price index of the "$" field at `field`, whose seven bytes after the
// "$" are "10.00  " or "25.00  " in the door's lines: -1 otherwise.
[[gnu::always_inline]] inline int door_price_at(const char* field) {
  uint64_t bytes;
  std::memcpy(&bytes, field, sizeof bytes);
  uint64_t ten, twenty_five;
  std::memcpy(&ten, "$10.00  ", sizeof ten);
  std::memcpy(&twenty_five, "$25.00  ", sizeof twenty_five);
  return bytes == ten ? 0 : bytes == twenty_five ? 1 : -1;
}

// The price index of a line's sale: "$10.00 " or "$25.00 " as the "$" field
// before the last one, the share's, which stands at `share` (npos: the line
// has none); -1 when it has no such price.
[[gnu::always_inline]] inline int read_price(std::string_view line, size_t share) {
  if (share == std::string_view::npos || share == 0) return -1;
  // In the door's lines the price stands right before the two blanks before
  // the share; its seven bytes hold no "$", so it is the field before it.
  int price;
  if (share >= 8 && (price = door_price_at(line.data() + share - 8)) >= 0) return price;
  size_t at = line.rfind('$', share - 1);
  if (at == std::string_view::npos) return -1;
  std::string_view field = line.substr(at + 1, 6);
  return field == "10.00 " ? 0 : field == "25.00 " ? 1 : -1;
}

// The sales of the day whose date "MM-DD-YYYY " starts the line; null when
// it starts with no date. Looked for once for every sale of a long log: a
// date met before is found by its bytes, and a new date's eight digits are
// checked at once.
[[gnu::always_inline]] inline day_sales* day_of_line(revenue_report_data& data,
                                                     std::string_view line) {
  if (line.size() < 11 || line[10] != ' ') return nullptr;
  uint64_t head;
  uint16_t tail;
  std::memcpy(&head, line.data(), sizeof head);
  std::memcpy(&tail, line.data() + 8, sizeof tail);
  if (data.last.day && head == data.last.head && tail == data.last.tail) return data.last.day;
  uint64_t hash = (head ^ uint64_t(tail) << 3) * 0x9E3779B97F4A7C15;
  revenue_report_data::known_date& known =
      data.known[hash >> (64 - revenue_report_data::KNOWN_DATE_BITS)];
  if (known.day && head == known.head && tail == known.tail) return (data.last = known).day;
  if (line[2] != '-' || line[5] != '-') return nullptr;
  // The digits MMDDYYYY side by side in one word, one a byte; each a digit
  // when 3 is in its high half and at most 9 in its low one.
  uint64_t digits = (head & 0xFFFF) | ((head >> 8) & 0xFFFF0000) | ((head >> 16) & 0xFFFF00000000) |
                    uint64_t(tail) << 48;
  uint64_t low = digits & 0x0F0F0F0F0F0F0F0F;
  if ((digits & 0xF0F0F0F0F0F0F0F0) != 0x3030303030303030 ||
      ((low + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) != 0)
    return nullptr;
  auto nth = [low](int i) { return int((low >> (8 * i)) & 0xF); };
  int month = nth(0) * 10 + nth(1), day = nth(2) * 10 + nth(3);
  int year = nth(4) * 1000 + nth(5) * 100 + nth(6) * 10 + nth(7);
  if (!is_date(year, month, day)) return nullptr;
  if (!data.last_year_sales || data.last_year != year) {
    std::unique_ptr<year_sales>& sales = data.years[year];
    if (!sales) sales = std::make_unique<year_sales>();
    data.last_year_sales = sales.get();
    data.last_year = year;
  }
  known = {head, tail, &data.last_year_sales->by_date[month - 1][day - 1]};
  return (data.last = known).day;
}

// The day and price of a sale, read from the line as it is. A CR among the
// bytes read would only make the reading fail (removing CRs removes no "$",
// and bytes read whole with no CR among them read the same without CRs
// elsewhere), so only then is the line read again without its CRs, as a
// text stream reads it.
[[gnu::always_inline]] inline day_sales* read_sale(revenue_report_data& data,
                                                   const revenue_line& line, int& price) {
  std::string_view text(line.text, line.length);
  price = read_price(text, line.dollar < line.length ? line.dollar : text.npos);
  day_sales* day = price >= 0 ? day_of_line(data, text) : nullptr;
  if (day || !std::memchr(text.data(), '\r', text.size())) return day;
  std::string copy;
  for (char c : text)
    if (c != '\r') copy += c;
  price = read_price(copy, copy.rfind('$'));
  return price >= 0 ? day_of_line(data, copy) : nullptr;
}

// The days with a sale, by day number.
std::map<int32_t, day_sales> days_of(const revenue_report_data& data) {
  std::map<int32_t, day_sales> days;
  for (const auto& [year, sales] : data.years)
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= days_in_month(year, month); ++day) {
        const day_sales& d = sales->by_date[month - 1][day - 1];
        if (d.by_price[0].sales || d.by_price[1].sales) days[day_number(year, month, day)] = d;
      }
  return days;
}

// One period of the report: its first day and the sales of each price.
struct period_row {
  int32_t start;
  revenue_sum by_price[REPORT_PRICES];
};

// The periods from the first to the last day reported, with the sales of
// the days in them.
std::vector<period_row> periods_of(const std::map<int32_t, day_sales>& days,
                                   const report_options& options) {
  auto from = days.lower_bound(options.since);
  auto to = options.until == INT32_MAX ? days.end() : days.upper_bound(options.until);
  int32_t first = options.since, last = options.until;
  if (from != to) {
    if (first == INT32_MIN) first = from->first;
    if (last == INT32_MAX) last = std::prev(to)->first;
  }
  // One bound and no sale: the one period of that day.
  if (first == INT32_MIN) first = last;
  if (last == INT32_MAX) last = first;
  std::vector<period_row> rows;
  if (first == INT32_MIN || first == INT32_MAX || first > last) return rows;
  for (int32_t start = period_start(options.by, first); start <= last;
       start = next_period(options.by, start))
    rows.push_back({start, {}});
  size_t row = 0;
  for (auto it = from; it != to; ++it) {
    while (row + 1 < rows.size() && rows[row + 1].start <= it->first) ++row;
    for (int p = 0; p < REPORT_PRICES; ++p) add_into(rows[row].by_price[p], it->second.by_price[p]);
  }
  return rows;
}

// A code list's pace: the sales of the last 30 days (today among them) and
// the day its last code goes at that pace (codes left x 30 / those sales
// days from today, whole days; today when it is empty).
struct list_row {
  int price;
  long codes_left;
  int64_t recent_sales;
  bool runs_out;        // false: no sale in the 30 days
  int32_t runs_out_on;  // the day, when runs_out
};

std::vector<list_row> lists_of(const std::map<int32_t, day_sales>& days, int32_t today,
                               const long codes_left[REPORT_PRICES]) {
  std::vector<list_row> rows;
  for (int p = 0; p < REPORT_PRICES; ++p) {
    list_row row{REPORT_PRICE[p], codes_left[p], 0, false, 0};
    for (auto it = days.lower_bound(today - (REPORT_PACE_DAYS - 1));
         it != days.end() && it->first <= today; ++it)
      row.recent_sales += it->second.by_price[p].sales;
    if (row.recent_sales > 0) {
      row.runs_out = true;
      row.runs_out_on = today +
                        int32_t(int64_t(codes_left[p]) * REPORT_PACE_DAYS / row.recent_sales);
    }
    rows.push_back(row);
  }
  return rows;
}

// A bar of `sales` against the largest period's: UTF-8 eighth blocks, or
// "#" whole; any sale shows at least the thinnest bar.
std::string bar(int64_t sales, int64_t largest, bool ascii) {
  if (sales <= 0 || largest <= 0) return "";
  static const char* const eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  int64_t steps = ascii ? BAR_WIDTH : BAR_WIDTH * 8;
  int64_t length = std::max<int64_t>(1, (sales * steps + largest / 2) / largest);
  if (ascii) return std::string(size_t(length), '#');
  std::string text;
  for (int64_t i = 0; i < length / 8; ++i) text += "█";
  return text + eighths[length % 8];
}

void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) out.append(text, std::min(size_t(n), sizeof text - 1));
}

std::string runs_out_text(const list_row& row, bool quoted) {
  if (!row.runs_out) return quoted ? "null" : "";
  std::string date = date_text(row.runs_out_on);
  return quoted ? "\"" + date + "\"" : date;
}

// "$10" or "$25".
std::string price_text(int p) { return "$" + std::to_string(REPORT_PRICE[p]); }

std::string render_text(const std::vector<period_row>& periods, const std::vector<list_row>& lists,
                        const revenue_sum& skipped, report_period by, bool ascii) {
  std::string out;
  int64_t largest = 0;
  for (const period_row& row : periods)
    for (const revenue_sum& sum : row.by_price) largest = std::max(largest, sum.sales);
  append_format(out, "%-10s %-5s %7s %12s\n", "period", "price", "sales", "money");
  if (periods.empty()) out += "(no sales)\n";
  for (const period_row& row : periods) {
    std::string label = period_label(by, row.start);
    for (int p = 0; p < REPORT_PRICES; ++p) {
      const revenue_sum& sum = row.by_price[p];
      append_format(out, "%-10s %-5s %7lld %12s", label.c_str(), price_text(p).c_str(),
                    static_cast<long long>(sum.sales), money_text(sum).c_str());
      std::string shown = bar(sum.sales, largest, ascii);
      if (!shown.empty()) out += "  " + shown;
      out += '\n';
    }
  }
  append_format(out, "\n%-5s %10s %18s  %s\n", "price", "codes left", "sales last 30 days",
                "runs out");
  for (const list_row& row : lists)
    append_format(out, "%-5s %10ld %18lld  %s\n", ("$" + std::to_string(row.price)).c_str(),
                  row.codes_left, static_cast<long long>(row.recent_sales),
                  row.runs_out ? date_text(row.runs_out_on).c_str() : "no sales in 30 days");
  append_format(out, "\nskipped lines: %lld (no date and price of a sale; money in them %s)\n",
                static_cast<long long>(skipped.sales), money_text(skipped).c_str());
  return out;
}

// Sections of their own, each with its header line, an empty line between
// them.
std::string render_csv(const std::vector<period_row>& periods, const std::vector<list_row>& lists,
                       const revenue_sum& skipped, report_period by) {
  std::string out = "period,price,sales,money\n";
  for (const period_row& row : periods)
    for (int p = 0; p < REPORT_PRICES; ++p)
      append_format(out, "%s,%d,%lld,%s\n", period_label(by, row.start).c_str(), REPORT_PRICE[p],
                    static_cast<long long>(row.by_price[p].sales),
                    money_text(row.by_price[p]).c_str());
  out += "\nprice,codes_left,sales_last_30_days,runs_out\n";
  for (const list_row& row : lists)
    append_format(out, "%d,%ld,%lld,%s\n", row.price, row.codes_left,
                  static_cast<long long>(row.recent_sales), runs_out_text(row, false).c_str());
  append_format(out, "\nskipped_lines,skipped_money\n%lld,%s\n",
                static_cast<long long>(skipped.sales), money_text(skipped).c_str());
  return out;
}

// One object, an element of a list on a line of its own.
std::string render_json(const std::vector<period_row>& periods, const std::vector<list_row>& lists,
                        const revenue_sum& skipped, report_period by) {
  std::string out = "{\n  \"periods\": [";
  const char* separator = "\n";
  for (const period_row& row : periods)
    for (int p = 0; p < REPORT_PRICES; ++p) {
      append_format(out,
                    "%s    {\"period\": \"%s\", \"price\": %d, \"sales\": %lld, \"money\": \"%s\"}",
                    separator, period_label(by, row.start).c_str(), REPORT_PRICE[p],
                    static_cast<long long>(row.by_price[p].sales),
                    money_text(row.by_price[p]).c_str());
      separator = ",\n";
    }
  out += periods.empty() ? "],\n" : "\n  ],\n";
  out += "  \"lists\": [";
  separator = "\n";
  for (const list_row& row : lists) {
    append_format(out,
                  "%s    {\"price\": %d, \"codes_left\": %ld, \"sales_last_30_days\": %lld, "
                  "\"runs_out\": %s}",
                  separator, row.price, row.codes_left, static_cast<long long>(row.recent_sales),
                  runs_out_text(row, true).c_str());
    separator = ",\n";
  }
  append_format(out, "\n  ],\n  \"skipped_lines\": %lld,\n  \"skipped_money\": \"%s\"\n}\n",
                static_cast<long long>(skipped.sales), money_text(skipped).c_str());
  return out;
}

}  // namespace

int32_t day_number(int year, int month, int day) {
  int64_t y = year - (month <= 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int32_t(era * 146097 + doe - 719468);
}

bool parse_iso_date(std::string_view text, int32_t& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), dom = digits_at(text, 8, 2);
  if (!is_date(year, month, dom)) return false;
  day = day_number(year, month, dom);
  return true;
}

int32_t today_day_number() {
  plat_local_time now = plat_localtime(platform.wall_seconds());
  return day_number(now.year, now.month, now.day);
}

namespace {

// The report's reader of the whole lines of a long log, compiled into the
// totals' loop over them.
struct report_sink {
  static constexpr bool told = true;
  revenue_report_data& data;
  [[gnu::always_inline]] void sale(const revenue_line& line) {
    int price;
    day_sales* day = read_sale(data, line, price);
    add_sale_of(day ? day->by_price[price] : data.skipped, line);
  }
};

const char* report_whole_lines(revenue_scanner& scanner, const char* p, const char* end) {
  report_sink sink{*static_cast<revenue_report_data*>(scanner.context)};
  return revenue_whole_lines(scanner, p, end, sink);
}

void report_sale(void* context, const revenue_line& line) {
  report_sink{*static_cast<revenue_report_data*>(context)}.sale(line);
}

}  // namespace

revenue_scanner report_scanner(revenue_report_data& data) {
  revenue_scanner scanner;
  scanner.whole_lines = report_whole_lines;
  scanner.each_sale = report_sale;
  scanner.context = &data;
  return scanner;
}

std::string render_report(const revenue_report_data& data, const report_options& options,
                          int32_t today, const long codes_left[REPORT_PRICES]) {
  std::map<int32_t, day_sales> days = days_of(data);
  std::vector<period_row> periods = periods_of(days, options);
  std::vector<list_row> lists = lists_of(days, today, codes_left);
  switch (options.format) {
    case REPORT_CSV: return render_csv(periods, lists, data.skipped, options.by);
    case REPORT_JSON: return render_json(periods, lists, data.skipped, options.by);
    case REPORT_ASCII: return render_text(periods, lists, data.skipped, options.by, true);
    case REPORT_TEXT: break;
  }
  return render_text(periods, lists, data.skipped, options.by, false);
}
