// `cmake --install` of this build tree into a scratch DESTDIR, as a packager
// runs it: the three programs, their manual pages and the door directory to
// copy, and the installed door run on a copy of that directory with the
// sample host around it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/harness.h"

namespace {

using namespace support;
namespace fs = std::filesystem;

struct installed {
  scratch_tree dest;   // the DESTDIR
  std::string prefix;  // a prefix that exists nowhere on this machine
  std::string root;    // DESTDIR + prefix
};

installed install_build() {
  installed out{make_scratch_tree(), "/opt/tolldoor-install-test-" + std::to_string(getpid()), ""};
  out.root = out.dest.path("stage") + out.prefix;
  process_options options;
  options.argv = {TOLLDOOR_CMAKE_COMMAND, "--install", TOLLDOOR_BUILD_DIR, "--prefix",
                  out.prefix};
  options.set_env = {{"DESTDIR", out.dest.path("stage")}};
  run_result run = run_program(options, {}, milliseconds{60000});
  EXPECT_EQ(exited_with(0), run.status) << run.out << run.err;
  return out;
}

TEST(Install, PutsProgramsManualPagesAndADoorDirectoryUnderTheDestdir) {
  installed in = install_build();
  for (const char* program : {"tolldoor", "logconv", "tolldoor-codes"}) {
    SCOPED_TRACE(program);
    fs::path path = in.root + "/bin/" + program;
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_NE(fs::perms::none, fs::status(path).permissions() & fs::perms::owner_exec);
    run_result run = run_program({.argv = {path.string(), "--version"}});
    EXPECT_EQ(std::string(program) + " " + TOLLDOOR_VERSION + "\n", run.out);
    std::string page = read_file(in.root + "/share/man/man1/" + program + ".1");
    EXPECT_NE(std::string::npos, page.find(std::string("\"tolldoor ") + TOLLDOOR_VERSION + "\""))
        << "the page's version is the build's";
  }
  const std::string door = in.root + "/share/tolldoor/door/";
  for (const char* file : {"TOLLDOOR.CFG", "TABSTEXT.DAT", "1000zuzi.cfg", "2500zuzi.cfg"})
    EXPECT_EQ(read_file(sample_dir() + "/door/" + file), read_file(door + file)) << file;
  EXPECT_TRUE(file_exists(door + "tolldoor.nfo"));
  EXPECT_EQ("", read_file(door + "1000zuzi.dat")) << "a new door starts with no codes";
  EXPECT_EQ("", read_file(door + "2500zuzi.dat"));
  EXPECT_FALSE(fs::exists(in.prefix)) << "installed outside DESTDIR";
}

TEST(Install, TheInstalledDoorRunsOnACopyOfTheInstalledDoorDirectory) {
  installed in = install_build();
  scratch_tree tree = make_scratch_tree();  // the sample host's nodes around the copy
  fs::remove_all(tree.door_dir());
  fs::copy(in.root + "/share/tolldoor/door", tree.door_dir(), fs::copy_options::recursive);

  process_options options = door_options(tree, "../node1/", io_mode::pipes);
  options.argv[0] = in.root + "/bin/tolldoor";
  door_process door(options);
  ASSERT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
  door.send("Q");
  EXPECT_EQ(exited_with(0), door.wait_exit());

  process_options count;
  count.argv = {in.root + "/bin/tolldoor-codes", "-C", tree.door_dir(), "count"};
  run_result run = run_program(count);
  EXPECT_EQ(exited_with(0), run.status);
  EXPECT_EQ("10 0\n25 0\n", run.out);
}

}  // namespace
