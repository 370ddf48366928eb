// Files shown from the menu on the real door: the information file (key I)
// and the sysop's logs (keys ^ and -, and & for the error log), named in TOLLDOOR.CFG in lower
// case and found upper-cased; a missing file; Ctrl-C during a long file.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/e2e/sysop_session.h"
#include "tests/support/harness.h"

namespace {

using namespace support;

constexpr int CFG_REVENUE_LOG = 5;
constexpr int CFG_INFO_FILE = 6;
constexpr int CFG_BAD_CODE_LOG = 7;

// The key's echo, the display's own line feed, then the file and the pause.
std::string shown_file(char key, const std::string& text) {
  return std::string(1, key) + "\r\n\r\n" + text + sysop::pause();
}

TEST(ShowFile, InformationFileOnEachTerminal) {
  // The sample's information file, attribute codes and all, as a colour
  // terminal gets it and as a plain one does.
  scratch_tree tree = make_scratch_tree();
  sysop::session colour(tree, io_mode::pty, 2);
  std::string coloured = colour.command("I", " ").shown;
  EXPECT_BYTES_CONTAIN(coloured, "I" + RESET + "\r\n\r\n" + BOLD + FG_CYAN +
                                     "How to buy access to this board" + RESET + "\r\r\n");
  EXPECT_BYTES_CONTAIN(coloured, BOLD + FG_YELLOW +
                                     "Calls cost $10 or $25. You must be 18 or older to call." +
                                     RESET + "\r\r\n");
  colour.quit();

  scratch_tree plain = sysop::plain_tree();
  sysop::session caller(plain, io_mode::pty, 2);
  EXPECT_BYTES_EQ(shown_file('I',
                             "How to buy access to this board\r\r\n"
                             "\r\r\n"
                             "Call the ZUZI 1-900 line and choose $10 or $25. You are given a\r\r\n"
                             "code of seven characters. Choose menu key 1 or 2, type\r\r\n"
                             "the code, then pick one of the access levels you are offered.\r\r\n"
                             "Your new level takes effect when you return to the BBS.\r\r\n"
                             "\r\r\n"
                             "Calls cost $10 or $25. You must be 18 or older to call.\r\r\n"),
                  caller.command("I", " ").shown);
  caller.quit();
}

TEST(ShowFile, MissingFileSaysSoWithTheUpperCasedPath) {
  scratch_tree tree = sysop::plain_tree();
  replace_line(tree.door_dir() + "/TOLLDOOR.CFG", CFG_INFO_FILE, "no/such.nfo");
  sysop::session caller(tree, io_mode::pty, 2);
  EXPECT_BYTES_EQ(shown_file('I', "File not Found: NO/SUCH.NFO\r\r\n"),
                  caller.command("I", " ").shown);
  caller.quit();
}

TEST(ShowFile, SysopViewsTheLogs) {
  scratch_tree tree = sysop::plain_tree();
  replace_line(tree.door_dir() + "/TOLLDOOR.CFG", CFG_REVENUE_LOG, "sales.log");
  replace_line(tree.door_dir() + "/TOLLDOOR.CFG", CFG_BAD_CODE_LOG, "bad.log");
  write_file(tree.door_dir() + "/SALES.LOG", "one sale\r\r\n");
  write_file(tree.door_dir() + "/tollerr.log", "one fault\r\n");  // found without regard to case
  sysop::session s(tree);
  EXPECT_BYTES_EQ(shown_file('^', "one sale\r\r\r\n"), s.command("^", " ").shown);
  EXPECT_BYTES_EQ(shown_file('-', "File not Found: BAD.LOG\r\r\n"), s.command("-", " ").shown);
  EXPECT_BYTES_EQ(shown_file('&', "one fault\r\r\n"), s.command("&", " ").shown);  // the error log
  s.quit();
}

// Ctrl-C at the page's pause stops the file; the command's own pause that
// follows is shown normally.
TEST(ShowFile, CtrlCStopsALongFileAndTheNextOutputIsShown) {
  scratch_tree tree = sysop::plain_tree();
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\r\n";
  write_file(tree.door_dir() + "/tolldoor.nfo", text);
  sysop::session caller(tree, io_mode::pty, 2);
  std::size_t from = caller.door.read_position();
  ASSERT_TRUE(caller.door.send("I"));
  ASSERT_TRUE(caller.door.expect("[Hit a key] "));
  ASSERT_TRUE(caller.door.send("\x03"));
  ASSERT_TRUE(caller.door.expect("[Hit a key] "));
  ASSERT_TRUE(caller.door.send(" "));
  ASSERT_TRUE(caller.door.expect("Your choice? "));
  std::string shown = caller.door.transcript().substr(from);
  // The echo and the display's line feed make two lines of the page; 21
  // of the file fill it.
  std::string page = "I\r\n\r\n";
  for (int i = 1; i <= 21; ++i) page += "line " + std::to_string(i) + "\r\r\n";
  EXPECT_BYTES_EQ(page + "[Hit a key] " + sysop::pause(), shown.substr(0, shown.find('\f')));
  caller.quit();
}

// Whether a process has ended (a zombie not yet reaped), read from /proc
// without reaping it and without reading its output.
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t paren = all.rfind(')');
  return paren == std::string::npos || all.substr(paren + 2, 1) == "Z";
}

// A hang-up signal while the door is held in a write of a long file (the
// caller's side reads nothing more): the door ends within a second instead
// of waiting for a reader that will never come. A screen of 0 rows, so no
// page pause comes between.
TEST(ShowFile, HangUpSignalDuringALongFileEndsTheDoor) {
  scratch_tree tree = sysop::plain_tree();
  replace_line(tree.node_dir(2) + "/xtrn.dat", XTRN_ROWS, "0");
  std::string text;
  for (int i = 1; i <= 100000; ++i) text += "line " + std::to_string(i) + "\r\n";
  write_file(tree.door_dir() + "/tolldoor.nfo", text);
  sysop::session caller(tree, io_mode::pty, 2);
  ASSERT_TRUE(caller.door.send("I"));
  ASSERT_TRUE(caller.door.expect("line 1\r"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the terminal's buffer is full
  ASSERT_FALSE(has_ended(caller.door.pid()));
  ASSERT_TRUE(caller.door.signal(SIGHUP));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!has_ended(caller.door.pid()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(has_ended(caller.door.pid())) << "still running a second after SIGHUP";
  EXPECT_EQ(exited_with(0), caller.door.wait_exit());
}

}  // namespace
