/*
 * Holds the log line writer and the line parser to the same fixed-width layout. Sales go through
 * revenue_line_of, lose their line end and must come back from parse_revenue_line field by field.
 * A literal line then serves as the base for damaged variants, which the parser must refuse.
 */
#include "store/revenue_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The line as written, without its line end, as a reader of the log finds
// it once the CRs are dropped.
std::string written(const revenue_sale& sale) {
  std::string line = revenue_line_of(sale);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

TEST(RevenueLog, WrittenLineIsTakenApartIntoItsFields) {
  struct sale_case {
    revenue_sale sale;
    const char* share;
  };
  // The expected share is the first amount less the percentage after it: 10.00 less 25% gives
  // $07.50, and 25.00 less 25% gives $18.75.
  const sale_case cases[] = {
      {{{1994, 3, 15, 14, 5}, 12, "JOHN DOE", "ABC1234", 2, 10.0f, 25.0f}, "$07.50"},
      // A name that fills its field, spaces inside it, a level of two digits.
      {{{2027, 1, 3, 9, 0}, 1234, "MARY ANNE VAN DER BERGHEN", "zz9ZZ9z", 12, 25.0f, 25.0f},
       "$18.75"},
  };
  for (const sale_case& c : cases) {
    SCOPED_TRACE(std::string(c.sale.caller_name));
    revenue_entry entry;
    ASSERT_TRUE(parse_revenue_line(written(c.sale), entry));
    // The date is rebuilt in the log's own month-day-year order, so 1994, 3, 15 becomes
    // 03-15-1994.
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", c.sale.when.month, c.sale.when.day,
                  c.sale.when.year);
    EXPECT_EQ(date, entry.date);
    EXPECT_EQ(c.sale.caller_number, entry.caller_number);
    EXPECT_EQ(c.sale.caller_name, entry.caller_name);
    EXPECT_EQ(c.sale.code, entry.code);
    EXPECT_EQ(c.sale.level, entry.level);
    EXPECT_EQ(c.share, entry.share);
  }
}

TEST(RevenueLog, LinesNotOfTheLayoutAreRefused) {
  const std::string good =
      "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50";
  revenue_entry entry;
  // The undamaged line has to parse first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(parse_revenue_line(good, entry));
  // Dropping two characters leaves the share as "$07.", and keeping thirty ends the line at "JOHN
  // DO".
  const struct {
    const char* why;
    std::string line;
  } cases[] = {
      {"torn short", good.substr(0, good.size() - 2)},
      {"torn in the name", good.substr(0, 30)},
      {"a CR left in it", good + "\r"},
      {"more after the share", good + " x"},
      {"a code of six characters",
       "03-15-1994 14:05 #0012 JOHN DOE                  ABC123  2  $10.00  $07.50"},
      {"a name field one short",
       "03-15-1994 14:05 #0012 JOHN DOE                 ABC1234  2  $10.00  $07.50"},
      {"no dollar sign",
       "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  07.50"},
      {"a two-digit year",
       "03-15-94 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50"},
      {"zero bytes", std::string(good.size(), '\0')},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_revenue_line(c.line, entry)) << c.why;
}

}  // namespace
