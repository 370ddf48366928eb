// Faults of a sale at the real door, as the caller and the sysop's error
// log (TOLLERR.LOG) see them: a level file that can sell nothing keeps the
// caller's code; MODUSER.DAT that cannot be written grants nothing, and
// the code goes back when the caller leaves.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/error_log_lines.h"
#include "tests/e2e/sale_session.h"

namespace {

using namespace support;

const std::string CODE = "XVSXVCX";  // in the sample $10 list

class FaultLog : public ::testing::Test {
 protected:
  scratch_tree tree = sale::caller_tree();
  const std::string door = tree.door_dir() + "/";
  const std::string old_list = read_file(door + "1000zuzi.dat");
};

TEST_F(FaultLog, LevelFileMissingKeepsTheCode) {
  remove_file(door + "1000zuzi.cfg");
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  EXPECT_BYTES_EQ(CODE +
                      "\r\r\n\r\r\nRedemption of $10 codes is not available right now; your code "
                      "was not used.\r\r\nPlease try again later.\r\r\n[Hit a key] ",
                  c.step(CODE + "\r", "[Hit a key] "));
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();
  EXPECT_BYTES_EQ(old_list, read_file(door + "1000zuzi.dat"));  // not even rewritten
  EXPECT_FALSE(file_exists(door + "badcodes.log"));
  EXPECT_EQ(std::vector<std::string>{"node 2 #0002 JOHN DOE: Redemption of $10 code " + CODE +
                                     " refused, the code kept: the level file 1000zuzi.cfg is "
                                     "missing"},
            errlog::entries(door, clock.before, clock.after));
}

TEST_F(FaultLog, ModuserNotWrittenGrantsNothingAndTheCodeGoesBack) {
  std::filesystem::create_directory(tree.node_dir(2) + "/MODUSER.DAT");  // cannot be a file
  sale::clock_window clock;
  sale::caller c(tree);
  c.wait_for("Your choice? ");
  c.step("1", sale::CODE_PROMPT);
  c.step(CODE + "\r", sale::LEVEL_PROMPT);
  EXPECT_BYTES_EQ(
      "1\r\r\n\r\r\nSorry, MODUSER.DAT could not be written.\r\r\nPlease contact the sysop "
      "about your code " +
          CODE + ".\r\r\n[Hit a key] ",
      c.step("1\r", "[Hit a key] "));
  c.step(" ", "Your choice? ");
  c.door.send("Q");
  EXPECT_EQ(exited_with(0), c.door.wait_exit());
  clock.close();
  std::string back = CODE + "\r\r\n";
  for (const std::string& code : split_lines(old_list))
    if (code != CODE) back += code + "\r\n";
  EXPECT_BYTES_EQ(back, read_file(door + "1000zuzi.dat"));
  EXPECT_FALSE(file_exists(door + "tolldoor.log"));
  EXPECT_EQ((std::vector<std::string>{"node 2 #0002 JOHN DOE: Code " + CODE +
                                          " sold, but MODUSER.DAT could not be written: "
                                          "../node2/MODUSER.DAT: Is a directory",
                                      "node 2 #0002 JOHN DOE: Code " + CODE +
                                          " put back at the top of 1000zuzi.dat: the "
                                          "visit ended before a level was granted"}),
            errlog::entries(door, clock.before, clock.after));
}

// The door with its own /dev/log, a datagram socket of the test's, and its
// directory read-only, in a mount namespace of its own: the host's
// directory as a door that may not write it finds it.
process_options door_with_system_log(const scratch_tree& tree, const std::string& socket) {
  const std::string old_dev = tree.root() + "/old-dev";
  std::filesystem::create_directory(old_dev);
  const std::string script = "set -e; mount --bind /dev '" + old_dev +
                             "'; mount -t tmpfs tmpfs /dev; for e in '" + old_dev + "'/* '" +
                             old_dev +
                             "'/.[!.]*; do if [ -e \"$e\" ] || [ -L \"$e\" ]; then ln -s \"$e\" "
                             "\"/dev/${e##*/}\"; fi; "
                             "done; ln -s '" +
                             socket + "' /dev/log; mount --bind '" + tree.door_dir() + "' '" +
                             tree.door_dir() + "'; mount -o remount,bind,ro '" + tree.door_dir() +
                             "'; cd '" + tree.door_dir() + "'; exec \"$@\"";
  process_options options = door_options(tree, "../node2/");
  options.argv = {"unshare", "-m", "--propagation", "private",  "--", "/bin/sh", "-c",
                  script,    "sh", door_path(),     "../node2/"};
  return options;
}

// Everything sent to the socket until it stays quiet for a moment.
std::string system_log_lines(int fd) {
  std::string lines;
  pollfd p{fd, POLLIN, 0};
  char datagram[4096];
  while (poll(&p, 1, 1000) == 1) {
    ssize_t got = recv(fd, datagram, sizeof datagram, 0);
    if (got <= 0) break;
    lines.append(datagram, size_t(got)) += "\n";
  }
  return lines;
}

// In a door directory the door cannot write, the caller is refused; the
// error log cannot be written either, so the system log has the fault.
TEST(SystemLog, AFaultTheErrorLogCannotTakeGoesToTheSystemLog) {
  if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root and mount namespaces (unshare -m) to give the door a /dev/log "
                    "of the test's and a read-only directory";
  scratch_tree tree = sale::caller_tree();
  const std::string socket_path = tree.root() + "/log.socket";
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  const std::string list = read_file(tree.door_dir() + "/1000zuzi.dat");
  {
    door_process door(door_with_system_log(tree, socket_path));
    ASSERT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
    ASSERT_TRUE(door.send("1"));
    ASSERT_TRUE(door.expect(sale::CODE_PROMPT)) << escape_bytes(door.transcript());
    ASSERT_TRUE(door.send(CODE + "\r"));
    ASSERT_TRUE(door.expect("[Hit a key] ")) << escape_bytes(door.transcript());
    EXPECT_BYTES_CONTAIN(door.transcript(), "not available right now; your code was not used");
    ASSERT_TRUE(door.send(" "));
    ASSERT_TRUE(door.expect("Your choice? "));
    ASSERT_TRUE(door.send("Q"));
    EXPECT_EQ(exited_with(0), door.wait_exit());
  }
  std::string logged = system_log_lines(fd);
  close(fd);
  EXPECT_BYTES_CONTAIN(logged, "tolldoor[");
  EXPECT_BYTES_CONTAIN(logged, "TOLLERR.LOG cannot be written; ");
  EXPECT_BYTES_CONTAIN(logged, "node 2 #0002 JOHN DOE: Redemption of $10 code " + CODE +
                                   " refused, the code kept");
  EXPECT_BYTES_EQ(list, read_file(tree.door_dir() + "/1000zuzi.dat"));
  EXPECT_FALSE(file_exists(tree.door_dir() + "/TOLLERR.LOG"));
}

}  // namespace
