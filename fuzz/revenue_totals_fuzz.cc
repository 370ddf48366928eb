// Any bytes as a revenue log into the totals of menu key *: fed to the
// scanner in pieces of two sizes taken from the input (an empty piece
// among them when one size is 0), and read from a file by
// total_revenue_log. Both must give what the log's lines give one by one
// when read as a text stream (CRs dropped, a Ctrl-Z ends the log), and the
// cents end within 0-99. The sysop's report, read in the same pieces, must
// sort every sale the totals count, each once (its periods and its skipped
// lines add up to the totals), and report as it does from the whole log in
// one piece. Input: the two piece sizes, then the log.
#include <string>

#include "door/revenue_report.h"
#include "store/revenue_log.h"
#include "fuzz/fuzz_support.h"

namespace {

revenue_sum model_totals(std::string_view bytes) {
  std::string text = fuzz::as_text_stream(bytes);
  revenue_sum sum;
  for (size_t at = 0; at <= text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    revenue_add_line(sum, std::string_view(text).substr(at, lf - at));
    at = lf + 1;
  }
  sum.dollars += sum.cents / 100;
  sum.cents %= 100;
  return sum;
}

bool same(const revenue_sum& a, const revenue_sum& b) {
  return a.sales == b.sales && a.dollars == b.dollars && a.cents == b.cents;
}

// Everything the report sorted, its skipped lines among it, carried as the
// totals carry.
revenue_sum report_sum(const revenue_report_data& data) {
  revenue_sum sum = data.skipped;
  for (const auto& [year, sales] : data.years)
    for (const auto& month : sales->by_date)
      for (const day_sales& day : month)
        for (const revenue_sum& price : day.by_price) {
          sum.sales += price.sales;
          sum.dollars += price.dollars;
          sum.cents += price.cents;
        }
  sum.dollars += sum.cents / 100;
  sum.cents %= 100;
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t sizes[2] = {data[0], data[1]};
  if (sizes[0] == 0 && sizes[1] == 0) sizes[0] = 1;
  std::string_view log(reinterpret_cast<const char*>(data + 2), size - 2);

  revenue_sum expected = model_totals(log);
  if (expected.cents < 0 || expected.cents > 99) __builtin_trap();

  revenue_scanner scanner;
  for (size_t at = 0, turn = 0; at < log.size(); turn ^= 1) {
    std::string_view piece = log.substr(at, sizes[turn]);
    revenue_feed(scanner, piece);
    at += piece.size();
  }
  if (!same(revenue_finish(scanner), expected)) __builtin_trap();

  revenue_report_data in_pieces, whole;
  revenue_scanner report = report_scanner(in_pieces);
  for (size_t at = 0, turn = 0; at < log.size(); turn ^= 1) {
    std::string_view piece = log.substr(at, sizes[turn]);
    revenue_feed(report, piece);
    at += piece.size();
  }
  if (!same(revenue_finish(report), expected) || !same(report_sum(in_pieces), expected))
    __builtin_trap();
  revenue_scanner report_of_whole = report_scanner(whole);
  revenue_feed(report_of_whole, log);
  revenue_finish(report_of_whole);
  const long codes_left[REPORT_PRICES] = {1, 0};
  report_options options;
  options.format = REPORT_CSV;
  if (render_report(in_pieces, options, 0, codes_left) !=
      render_report(whole, options, 0, codes_left))
    __builtin_trap();

  fuzz::write_file("REVENUE.LOG", log);
  revenue_sum from_file;
  if (!total_revenue_log(fuzz::scratch_dir() + "/REVENUE.LOG", from_file, DISCARD_ERROR))
    __builtin_trap();
  if (!same(from_file, expected)) __builtin_trap();
  return 0;
}
