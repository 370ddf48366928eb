// Whole sales at the real door, from the code prompt to the files the host
// and the sysop get: the code list and its backup, MODUSER.DAT, the revenue
// log, the sysop's telegram and the bad-code log, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/sale_session.h"

namespace {

using namespace support;

const std::string NAME_FIELD = "JOHN DOE                 ";  // filled to 25 columns

std::vector<std::string> codes_of(const std::string& list) { return split_lines(list); }

std::vector<std::string> without(std::vector<std::string> codes, const std::string& code) {
  codes.erase(std::find(codes.begin(), codes.end(), code));
  return codes;
}

std::string moduser(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\r\n" : "") + lines[i];
  return out;
}

// Line 8 of MODUSER.DAT as a number.
uint32_t expiry_in(const std::string& moduser_bytes) {
  std::vector<std::string> lines = split_lines(moduser_bytes);
  return lines.size() > 7 ? uint32_t(std::stoul(lines[7], nullptr, 16)) : 0;
}

std::string sale_telegram(const tm& m, const std::string& code, int choice) {
  return "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1y" + code + " \1n\1gfor choice #\1h\1y" +
         std::to_string(choice) + " \1n\1gon \1h\1y" + sale::month_day(m) + " \1n\1gat \1h\1y" +
         sale::hour_minute(m) + "\1n\r\r\n";
}

// A scratch tree of its own for each test, and the door's directory in it.
class Sale : public ::testing::Test {
 protected:
  scratch_tree tree = sale::caller_tree();
  const std::string door = tree.door_dir() + "/";
  const std::string old_list = read_file(door + "1000zuzi.dat");
};

TEST_F(Sale, WholeTenDollarSale) {
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  std::string shown = c.step("1", sale::CODE_PROMPT);
  shown += c.step("xvsxvcx\r", sale::LEVEL_PROMPT);  // the list holds it in capitals
  shown += c.step("1\r", "[Hit a key] ");
  EXPECT_BYTES_EQ(screens::echo(screens::terminal::plain, '1') + sale::CODE_PROMPT +
                      "xvsxvcx\r\r\n" + sale::ACCEPTED + sale::level_list(sale::LEVELS_10) +
                      "1\r\r\n" + sale::GRANTED + "[Hit a key] ",
                  shown);
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();

  EXPECT_BYTES_EQ(sale::list_bytes(without(codes_of(old_list), "XVSXVCX")),
                  read_file(door + "1000zuzi.dat"));
  EXPECT_BYTES_EQ(old_list, read_file(door + "1000zuzi.!!!"));
  // The caller's expiry (6bac4200, 31 March 2027) is extended by 30 days
  // while it runs; afterwards the 30 days start now.
  const uint32_t expiry = 0x6bac4200, days = 30 * 86400;
  std::string mod = read_file(tree.node_dir(2) + "/MODUSER.DAT");
  uint32_t new_expiry = expiry_in(mod);
  if (clock.after < expiry) {
    EXPECT_EQ(expiry + days, new_expiry);
  } else {
    EXPECT_GE(new_expiry, uint32_t(clock.before) + days);
    EXPECT_LE(new_expiry, uint32_t(clock.after) + days);
  }
  char hex[16];
  snprintf(hex, sizeof hex, "%x ", new_expiry);
  EXPECT_BYTES_EQ(moduser({"0", "50", "", "AB", "V", "T", "", hex, "30", "", ""}), mod);

  std::string log = read_file(door + "tolldoor.log");
  EXPECT_TRUE(clock.any_minute(log, [&](const tm& m) {
    return sale::date_time(m) + " #0002 " + NAME_FIELD + " xvsxvcx  1  $10.00  $07.50\r\r\n";
  })) << escape_bytes(log);
  // Enough codes are left in both lists: no warning.
  std::string telegram = read_file(tree.data_dir() + "/msgs/0001.msg");
  EXPECT_TRUE(clock.any_minute(telegram, [&](const tm& m) {
    return sale_telegram(m, "xvsxvcx", 1);
  })) << escape_bytes(telegram);
  EXPECT_FALSE(file_exists(door + "badcodes.log"));
  EXPECT_FALSE(file_exists(door + "1000zuzi.tmp"));
}

// A $25 sale on a list that runs low, with the level chosen twice: the
// second choice through C replaces MODUSER.DAT, and the log names it.
TEST_F(Sale, WholeTwentyFiveDollarSaleWithWarningsAndASecondChoice) {
  const std::string list_25 = "AAA0001\r\nAAA0002\r\nAAA0003\r\nAAA0004\r\nAAA0005\r\nAAA0006\r\n";
  write_file(door + "2500zuzi.dat", list_25);
  write_file(door + "1000zuzi.dat", "BBB0001\r\nBBB0002\r\nBBB0003\r\n");
  replace_line(tree.node_dir(2) + "/xtrn.dat", xtrn_expiry_line(2), "0");  // no expiry: from now
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  std::string shown = c.step("2", sale::CODE_PROMPT);
  shown += c.step("AAA0004\r", sale::LEVEL_PROMPT);
  shown += c.step("3\r", "[Hit a key] ");
  EXPECT_BYTES_EQ(screens::echo(screens::terminal::plain, '2') + sale::CODE_PROMPT +
                      "AAA0004\r\r\n" + sale::ACCEPTED + sale::level_list(sale::LEVELS_25) +
                      "3\r\r\n" + sale::GRANTED + "[Hit a key] ",
                  shown);
  std::string platinum = read_file(tree.node_dir(2) + "/MODUSER.DAT");
  c.step(" ", "Your choice? ");
  c.step("C", sale::LEVEL_PROMPT);
  c.step("1\r", "[Hit a key] ");
  std::string gold = read_file(tree.node_dir(2) + "/MODUSER.DAT");
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();

  EXPECT_BYTES_EQ("AAA0001\r\r\nAAA0002\r\r\nAAA0003\r\r\nAAA0005\r\r\nAAA0006\r\r\n",
                  read_file(door + "2500zuzi.dat"));
  EXPECT_BYTES_EQ(list_25, read_file(door + "2500zuzi.!!!"));
  struct {
    const std::string& bytes;
    uint32_t days;
    std::vector<std::string> lines;
  } levels[] = {
      {platinum, 60, {"2000000", "80", "", "ABCD", "VWZ", "TD", "", "", "120", "", ""}},
      {gold, 90, {"0", "60", "", "ABC", "VW", "T", "", "", "60", "", ""}},
  };
  for (auto& level : levels) {
    SCOPED_TRACE(level.lines[1]);
    uint32_t new_expiry = expiry_in(level.bytes);
    EXPECT_GE(new_expiry, uint32_t(clock.before) + level.days * 86400);
    EXPECT_LE(new_expiry, uint32_t(clock.after) + level.days * 86400);
    char hex[16];
    snprintf(hex, sizeof hex, "%x ", new_expiry);
    level.lines[7] = hex;
    EXPECT_BYTES_EQ(moduser(level.lines), level.bytes);
  }

  std::string log = read_file(door + "tolldoor.log");
  EXPECT_TRUE(clock.any_minute(log, [&](const tm& m) {
    return sale::date_time(m) + " #0002 " + NAME_FIELD + " AAA0004  1  $25.00  $18.75\r\r\n";
  })) << escape_bytes(log);
  std::string telegram = read_file(tree.data_dir() + "/msgs/0001.msg");
  EXPECT_TRUE(clock.any_minute(telegram, [&](const tm& m) {
    return sale_telegram(m, "AAA0004", 1) +
           "\1h\1rWARNING: There are only \1h\1y3 \1h\1r$10 redemption codes left!\r\r\n"
           "\1h\1rWARNING: There are only \1h\1y5 \1h\1r$25 redemption codes left!\r\r\n";
  })) << escape_bytes(telegram);
}

TEST_F(Sale, WrongCodeIsLoggedExactly) {
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  EXPECT_BYTES_EQ("ZZZ9999\r\r\n" + sale::REJECTED + "[Hit a key] ",
                  c.step("ZZZ9999\r", "[Hit a key] "));
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();

  std::string log = read_file(door + "badcodes.log");
  EXPECT_TRUE(clock.any_minute(log, [&](const tm& m) {
    return "* INVALID $10 CODE * " + sale::date_time(m) + " #0002 " + NAME_FIELD +
           " ZZZ9999 \r\r\n";
  })) << escape_bytes(log);
  // Every attempt rewrites the list: the same codes, in the door's line ends.
  EXPECT_BYTES_EQ(sale::list_bytes(codes_of(old_list)), read_file(door + "1000zuzi.dat"));
  EXPECT_BYTES_EQ(old_list, read_file(door + "1000zuzi.!!!"));
  EXPECT_FALSE(file_exists(door + "tolldoor.log"));
  EXPECT_FALSE(file_exists(tree.node_dir(2) + "/MODUSER.DAT"));
  EXPECT_FALSE(file_exists(tree.data_dir() + "/msgs/0001.msg"));
}

TEST_F(Sale, ShortCodeTouchesNoFile) {
  auto before = snapshot_dir(tree.root());
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  // Straight back to the menu: no message, no pause.
  std::string shown = c.step("ABC123\r", "Your choice? ");
  EXPECT_EQ(0u, shown.find("ABC123\r\r\n\f")) << escape_bytes(shown);
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  EXPECT_EQ(before, snapshot_dir(tree.root()));
}

}  // namespace
