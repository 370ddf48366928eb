/*
 * Checks how a redeemed code is closed: the share worked out and written as money, the revenue log
 * line, the sysop's telegram with its low-list warnings, and what happens when either file cannot
 * be written. Text builders are called directly and compared byte by byte. The closing itself runs
 * under run_to_exit, because finish_sale ends the door, and the tests then compare the exit code,
 * the screen output and the files. One test goes on to a second door, which must write the
 * telegram from the pending record.
 */
#include "door/finish_sale.h"

#include <gtest/gtest.h>

#include "door/startup.h"
#include "store/pending_record.h"
#include "store/sale_record.h"
#include "tests/door/sale_fixture.h"
#include "tests/fixture/exit_capture.h"

namespace {

// A sale ready to be closed: a $10 code is taken and level 2 chosen, which the expected lines show
// as the column "2" and as "choice #2".
class FinishSaleTest : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    code_taken(code_list_10);
    context.sale.chosen_level = 2;
  }
  // A list of n code lines. The last digit is i % 10, so each code keeps seven characters, and
  // codes repeat from the eleventh on; with n = 0 the list file is written empty.
  static std::string codes(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "ABC123" + std::to_string(i % 10) + "\r\n";
    return text;
  }
};

// The sysop's telegram line of the fixture's sale, as the file holds it.
const std::string SALE_LINE =
    "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234 \1n\1gfor choice #\1h\1y2 "
    "\1n\1gon \1h\1y03-15 \1n\1gat \1h\1y14:05\1n\r\r\n";

struct money_case {
  // Taken off the price, so 25 leaves three quarters of it.
  float percent;
  float price;
  const char* money;
};

// The share is price * (100 - percent) / 100: 61 percent off $25 leaves 25 * 0.39 = 9.75, shown as
// $09.75 so that the text stays six characters wide.
const money_case money_cases[] = {
    {25, 10, "$07.50"},  // padded below ten dollars
    {25, 25, "$18.75"},
    {0, 10, "$10.00"},  // plain from ten dollars
    {61, 25, "$09.75"},
    {100, 10, "$00.00"},
    {100, 25, "$00.00"},
    // 9.996 rounds to 10.00, which must not be padded to three dollar digits.
    {0.04f, 10, "$10.00"},
    {0.05f, 10, "$09.99"},  // 9.995 in float inputs lands just below
};

TEST(SaleShare, MoneyFormChosenByTheRoundedShare) {
  for (const money_case& c : money_cases) {
    SCOPED_TRACE(c.money);
    EXPECT_EQ(c.money, share_money_text(sale_share(c.percent, c.price)));
  }
}

// The line has fixed columns. Counted from 0, the share's dollar sign is at 69, its dollars at 70
// and 71, the point at 72 and the cents at 73 and 74. A change in the width of an earlier field
// moves them and breaks whatever reads the share by position.
TEST_F(FinishSaleTest, RevenueLogLineColumns) {
  plat_local_time t{1994, 3, 15, 14, 5};
  std::string line = sale_log_line(t, context, context.sale.chosen_level);
  EXPECT_BYTES_EQ("03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50\r\n",
                  line);
  EXPECT_EQ("07", line.substr(70, 2));  // where the totals read the share
  EXPECT_EQ("50", line.substr(73, 2));
  context.sale.redeem_state = 2;
  context.sale.sale_price = 25.0f;
  context.sale.chosen_level = 3;
  EXPECT_BYTES_EQ("03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  3  $25.00  $18.75\r\n",
                  sale_log_line(t, context, context.sale.chosen_level));
}

// The builder ends its line with CR LF, while SALE_LINE, the same text read back from the file,
// ends with CR CR LF. The revenue log line differs from its file form in the same way.
TEST_F(FinishSaleTest, TelegramSaleLine) {
  EXPECT_BYTES_EQ(
      "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234 \1n\1gfor choice #\1h\1y2 "
      "\1n\1gon \1h\1y03-15 \1n\1gat \1h\1y14:05\1n\r\n",
      sale_telegram_line({1994, 3, 15, 14, 5}, rt.session.caller_name, context.sale.sold_code,
                         context.sale.chosen_level));
}

// A list on offer with five codes or fewer adds a warning below the sale line, the $10 list's
// before the $25 list's.
TEST_F(FinishSaleTest, SaleIsLoggedAndTheSysopWarnedOfLowLists) {
  const struct {
    const char* name;
    int16_t offer_10, offer_25;
    int codes_10, codes_25;  // -1: no list file
    std::string warnings;
  } cases[] = {
      {.name = "5 codes warn, 6 do not",
       .offer_10 = 1,
       .offer_25 = 1,
       .codes_10 = 5,
       .codes_25 = 6,
       .warnings = "\1h\1rWARNING: There are only \1h\1y5 \1h\1r$10 redemption codes left!\r\r\n"},
      {.name = "6 and 5",
       .offer_10 = 1,
       .offer_25 = 1,
       .codes_10 = 6,
       .codes_25 = 5,
       .warnings = "\1h\1rWARNING: There are only \1h\1y5 \1h\1r$25 redemption codes left!\r\r\n"},
      {.name = "a list not offered is not counted",
       .offer_10 = 0,
       .offer_25 = 1,
       .codes_10 = 1,
       .codes_25 = 7,
       .warnings = ""},
      {.name = "an empty list warns 0, a missing one too",
       .offer_10 = 1,
       .offer_25 = 1,
       .codes_10 = 0,
       .codes_25 = -1,
       .warnings = "\1h\1rWARNING: There are only \1h\1y0 \1h\1r$10 redemption codes left!\r\r\n"
                   "\1h\1rWARNING: There are only \1h\1y0 \1h\1r$25 redemption codes left!\r\r\n"},
  };
  // Grows by one line a case, since tolldoor.log is kept between cases; the telegram is removed
  // each time, so it must hold just the current sale.
  std::string log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    context.settings.offer_10_codes = c.offer_10;
    context.settings.offer_25_codes = c.offer_25;
    std::filesystem::remove("1000zuzi.dat");
    std::filesystem::remove("2500zuzi.dat");
    std::filesystem::remove(dir + "/data/msgs/0001.msg");
    if (c.codes_10 >= 0) write("1000zuzi.dat", codes(c.codes_10));
    if (c.codes_25 >= 0) write("2500zuzi.dat", codes(c.codes_25));
    // No key is scripted and no output expected: a closing that succeeds says nothing and does not
    // pause.
    exit_capture run = run_to_exit(rt, [this] { finish_sale(context); });
    EXPECT_EQ(0, run.exit_code);
    EXPECT_BYTES_EQ("", run.output);
    log += "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50\r\r\n";
    EXPECT_BYTES_EQ(log, read("tolldoor.log"));
    EXPECT_BYTES_EQ(SALE_LINE + c.warnings, telegram());
  }
}

// A closing that could not send the telegram leaves its lines in the
// record, and the next door writes them: the sale line alone where they are
// the grant's, the closing's warning too where it has one.
TEST_F(FinishSaleTest, TelegramNotSentIsWrittenByTheNextDoorAsTheClosingMeantIt) {
  const struct {
    const char* name;
    int codes_10;
    std::string warnings;
  } cases[] = {
      {"the grant's lines", 9, ""},
      {"a low list's warning after the grant", 5,
       "\1h\1rWARNING: There are only \1h\1y5 \1h\1r$10 redemption codes left!\r\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a new sale on the same context, so the code is taken again and the closed mark
    // cleared.
    code_taken(code_list_10);
    context.sale.closed = false;
    // The path is named after the case's code count (9/data, 5/data), so the directory made for
    // the first case does not exist for the second.
    std::string data = dir + "/" + std::to_string(c.codes_10) + "/data";
    rt.session.data_path = data + "/";  // missing: no telegram can be written
    write("1000zuzi.dat", codes(c.codes_10));
    write("2500zuzi.dat", codes(9));
    // The grant is marked before the closing, so a record with the sale line exists already; in
    // the second case the closing's warning has to reach it as well.
    ASSERT_TRUE(mark_grant(context, 2, DISCARD_ERROR));
    type(" ");
    exit_capture run = run_to_exit(rt, [this] { finish_sale(context); });
    EXPECT_EQ(0, run.exit_code);
    ASSERT_FALSE(plat_find_unique_files(PENDING_RECORD_BASE).empty());
    // The directory must exist before finish_left_work runs, or the second door could not write
    // the telegram either.
    std::filesystem::create_directories(data);
    sale_record_leave(context.sale.record);  // the door that closed it was a child: gone
    finish_left_work(rt, 0);
    EXPECT_BYTES_EQ(SALE_LINE + c.warnings, read(data + "/msgs/0001.msg"));
    EXPECT_TRUE(plat_find_unique_files(PENDING_RECORD_BASE).empty());
  }
}

// Both failures are told on one screen, the revenue log's first, with a single pause after them,
// which the one scripted key answers. The door still ends with exit code 0, and the error log gets
// a line for each file with the system's reason. Nine codes in each list keep low-list warnings
// out of it.
TEST_F(FinishSaleTest, FilesThatCannotBeWrittenAreToldAndTheDoorEnds) {
  set_text(context.settings.revenue_log_path, "no/such/dir/tolldoor.log");
  rt.session.data_path = dir + "/no/such/data/";
  write("1000zuzi.dat", codes(9));
  write("2500zuzi.dat", codes(9));
  type(" ");
  exit_capture run = run_to_exit(rt, [this] { finish_sale(context); });
  EXPECT_EQ(0, run.exit_code);
  EXPECT_BYTES_EQ(std::string("\r\r\nYour purchase could not be written to the revenue log "
                              "no/such/dir/tolldoor.log;\r\r\nplease tell the sysop.\r\r\n"
                              "\r\r\nThe sysop could not be sent the telegram about your purchase; "
                              "please tell him.\r\r\n") +
                      PAUSE,
                  run.output);
  EXPECT_BYTES_EQ(
      "03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Sale of code ABC1234 not written to the "
      "revenue log no/such/dir/tolldoor.log: No such file or directory; the next door to start "
      "writes it\r\n"
      "03-15-1994 14:05:00 node 1 #0012 JOHN DOE: Sale of code ABC1234 not written to the "
      "sysop's telegram " +
          dir +
          "/no/such/data/msgs/0001.msg: No such file or directory; the "
          "next door to start writes it\r\n",
      read("TOLLERR.LOG"));
}

}  // namespace
