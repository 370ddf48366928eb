// Any bytes as a revenue log into the totals of menu key *: fed to the
// scanner in pieces of two sizes taken from the input (an empty piece
// among them when one size is 0), and read from a file by
// total_revenue_log. Both must give what the log's lines give one by one
// when read as a text stream (CRs dropped, a Ctrl-Z ends the log), and the
// cents end within 0-99. Input: the two piece sizes, then the log.
#include <string>

#include "door/revenue_totals.h"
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

  fuzz::write_file("REVENUE.LOG", log);
  revenue_sum from_file;
  if (!total_revenue_log(fuzz::scratch_dir() + "/REVENUE.LOG", from_file)) __builtin_trap();
  if (!same(from_file, expected)) __builtin_trap();
  return 0;
}
