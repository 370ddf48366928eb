// `cmake --install` of this build tree into a scratch DESTDIR, as a packager
// runs it: the three programs, their manual pages and the door directory to
// copy, and the installed door run on a copy of that directory with the
// sample host around it. Then the install steps of the README as root, with
// a user of its own for the doors, up to a sale.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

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
  options.argv = {TOLLDOOR_CMAKE_COMMAND, "--install", TOLLDOOR_BUILD_DIR, "--prefix", out.prefix};
  options.set_env = {{"DESTDIR", out.dest.path("stage")}};
  run_result run = run_program(options, {}, milliseconds{60000});
  EXPECT_EQ(exited_with(0), run.status) << run.out << run.err;
  return out;
}

// What an install holds under its prefix `root` (a staged `cmake --install`
// or an unpacked package): the programs, which run and say the build's
// version, their pages of the same version, the README and the documents
// it links to, and a door directory with no codes and its lock files.
void expect_installed_files(const std::string& root) {
  for (const char* program : {"tolldoor", "logconv", "tolldoor-codes"}) {
    SCOPED_TRACE(program);
    fs::path path = root + "/bin/" + program;
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_NE(fs::perms::none, fs::status(path).permissions() & fs::perms::owner_exec);
    run_result run = run_program({.argv = {path.string(), "--version"}});
    EXPECT_EQ(std::string(program) + " " + TOLLDOOR_VERSION + "\n", run.out);
    std::string page = read_file(root + "/share/man/man1/" + program + ".1");
    EXPECT_NE(std::string::npos, page.find(std::string("\"tolldoor ") + TOLLDOOR_VERSION + "\""))
        << "the page's version is the build's";
  }
  const std::string source = TOLLDOOR_SOURCE_DIR;
  for (const char* doc : {"README.md", "doc/manual.md", "doc/developers.md"})
    EXPECT_EQ(read_file(source + "/" + doc), read_file(root + "/share/doc/tolldoor/" + doc)) << doc;
  const std::string door = root + "/share/tolldoor/door/";
  for (const char* file : {"TOLLDOOR.CFG", "TABSTEXT.DAT", "1000zuzi.cfg", "2500zuzi.cfg"})
    EXPECT_EQ(read_file(sample_dir() + "/door/" + file), read_file(door + file)) << file;
  EXPECT_TRUE(file_exists(door + "tolldoor.nfo"));
  EXPECT_EQ("", read_file(door + "1000zuzi.dat")) << "a new door starts with no codes";
  EXPECT_EQ("", read_file(door + "2500zuzi.dat"));
  EXPECT_EQ("", read_file(door + "1000zuzi.lck")) << "the lock files come with the directory";
  EXPECT_EQ("", read_file(door + "2500zuzi.lck"));
}

// The door of an install under `root` runs on a copy of its door directory
// with the sample host around it, and its tolldoor-codes counts the lists.
void expect_door_runs_from(const std::string& root) {
  scratch_tree tree = make_scratch_tree();  // the sample host's nodes around the copy
  fs::remove_all(tree.door_dir());
  fs::copy(root + "/share/tolldoor/door", tree.door_dir(), fs::copy_options::recursive);

  process_options options = door_options(tree, "../node1/", io_mode::pipes);
  options.argv[0] = root + "/bin/tolldoor";
  door_process door(options);
  ASSERT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
  door.send("Q");
  EXPECT_EQ(exited_with(0), door.wait_exit());

  process_options count;
  count.argv = {root + "/bin/tolldoor-codes", "-C", tree.door_dir(), "count"};
  run_result run = run_program(count);
  EXPECT_EQ(exited_with(0), run.status);
  EXPECT_EQ("10 0\n25 0\n", run.out);

  // A fresh install passes the sysop's check, with the host's nodes too.
  process_options check;
  check.argv = {root + "/bin/tolldoor-codes", "check", "../node1/", "../node2/"};
  check.cwd = tree.door_dir();
  run = run_program(check);
  EXPECT_EQ(exited_with(0), run.status);
  EXPECT_EQ("ok\n", run.out);
  EXPECT_EQ("", run.err);
}

TEST(Install, PutsProgramsManualPagesAndADoorDirectoryUnderTheDestdir) {
  installed in = install_build();
  expect_installed_files(in.root);
  EXPECT_FALSE(fs::exists(in.prefix)) << "installed outside DESTDIR";
}

TEST(Install, TheInstalledDoorRunsOnACopyOfTheInstalledDoorDirectory) {
  installed in = install_build();
  expect_door_runs_from(in.root);
}

// Which of `tools` cannot be found on PATH, separated by blanks.
std::string missing_tools(std::initializer_list<const char*> tools) {
  std::string missing;
  for (const char* tool : tools) {
    if (run_program({.argv = {"sh", "-c", std::string("command -v ") + tool}}).status !=
        exited_with(0))
      missing += std::string(missing.empty() ? "" : " ") + tool;
  }
  return missing;
}

// `cpack -G DEB` of this build tree, as the README has the sysop run it, into
// a scratch folder; the package is looked at with dpkg-deb and unpacked
// there, never installed on this machine.
TEST(Package, TheDebianPackageHoldsTheInstallUnderUsrDeclaresItsLibrariesAndRunsUnpacked) {
  const std::string missing = missing_tools({"dpkg-deb", "dpkg-shlibdeps", "file"});
  if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (packages dpkg-dev, file)";
  scratch_dir scratch("package");
  const std::string out = scratch.path("packages");
  run_result made = run_program({.argv = {TOLLDOOR_CPACK_COMMAND, "-G", "DEB", "-B", out},
                                 .cwd = TOLLDOOR_BUILD_DIR},
                                {}, milliseconds{120000});
  ASSERT_EQ(exited_with(0), made.status) << made.out << made.err;
  std::string arch = run_program({.argv = {"dpkg", "--print-architecture"}}).out;
  if (arch.ends_with('\n')) arch.pop_back();
  const std::string deb = out + "/tolldoor_" + TOLLDOOR_VERSION + "_" + arch + ".deb";
  ASSERT_TRUE(fs::is_regular_file(deb)) << made.out;

  run_result fields = run_program(
      {.argv = {"dpkg-deb", "-f", deb, "Package", "Version", "Architecture"}});
  EXPECT_EQ(std::string("Package: tolldoor\nVersion: ") + TOLLDOOR_VERSION +
                "\nArchitecture: " + arch + "\n",
            fields.out);
  // The libraries tolldoor-codes and logconv load, found by dpkg-shlibdeps.
  const std::string depends = run_program({.argv = {"dpkg-deb", "-f", deb, "Depends"}}).out;
  for (const char* library : {"libc6 (>= ", "libstdc++6 (>= "})
    EXPECT_NE(std::string::npos, depends.find(library)) << depends;

  // Every entry root's and under /usr, as apt puts it in place.
  run_result listing = run_program({.argv = {"dpkg-deb", "-c", deb}});
  ASSERT_EQ(exited_with(0), listing.status) << listing.err;
  std::size_t entries = 0;
  for (std::size_t at = 0; at < listing.out.size(); ++entries) {
    std::size_t end = listing.out.find('\n', at);
    const std::string line = listing.out.substr(at, end - at);
    at = end == std::string::npos ? listing.out.size() : end + 1;
    EXPECT_NE(std::string::npos, line.find(" root/root ")) << line;
    EXPECT_NE(std::string::npos, line.find(" ./usr/")) << line;
  }
  EXPECT_LT(20u, entries) << listing.out;

  const std::string unpacked = scratch.path("unpacked");
  run_result extracted = run_program({.argv = {"dpkg-deb", "-x", deb, unpacked}});
  ASSERT_EQ(exited_with(0), extracted.status) << extracted.err;
  expect_installed_files(unpacked + "/usr");
  expect_door_runs_from(unpacked + "/usr");
}

// A Unix user made for one test, the user the host runs doors as; removed
// again with the test.
struct door_user {
  std::string name = "tdoor" + std::to_string(getpid());
  uid_t uid = 0;
  gid_t gid = 0;
  bool made = false;

  door_user() {
    if (geteuid() != 0) return;  // only root makes users; the test skips
    run_result run = retried({"useradd", "--system", "--user-group", "--no-create-home", "--shell",
                              "/usr/sbin/nologin", name});
    made = run.status == exited_with(0);
    EXPECT_TRUE(made) << run.err;
    run_result id_u = run_program({.argv = {"id", "-u", name}});
    run_result id_g = run_program({.argv = {"id", "-g", name}});
    uid = uid_t(std::stoul("0" + id_u.out));
    gid = gid_t(std::stoul("0" + id_g.out));
  }
  ~door_user() {
    if (made) retried({"userdel", name});
  }
  // useradd and userdel refuse while another one holds the user database
  // (tests run side by side): they are tried again for a while.
  static run_result retried(std::vector<std::string> argv) {
    run_result run;
    for (int tries = 0; tries < 50; ++tries) {
      run = run_program({.argv = argv});
      if (run.status == exited_with(0)) break;
      usleep(100000);
    }
    return run;
  }
  // A command run as this user, as the host runs the door.
  std::vector<std::string> as_user(std::vector<std::string> argv) const {
    std::vector<std::string> out = {"setpriv", "--reuid=" + std::to_string(uid),
                                    "--regid=" + std::to_string(gid), "--clear-groups"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }
};

// The files of `dir` that do not belong to `user`, "name uid:gid" each.
std::vector<std::string> not_owned_by(const std::string& dir, const door_user& user) {
  std::vector<std::string> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    if (st.st_uid != user.uid || st.st_gid != user.gid)
      out.push_back(entry.path().filename().string() + " " + std::to_string(st.st_uid) + ":" +
                    std::to_string(st.st_gid));
  }
  return out;
}

// The door on node 2 as the doors' user, a code typed and level 1 chosen;
// the transcript.
std::string sell_code(const door_user& user, const installed& in, const scratch_tree& tree,
                      const std::string& code) {
  process_options options = door_options(tree, "../node2/", io_mode::pipes);
  options.argv = user.as_user({in.root + "/bin/tolldoor", "../node2/"});
  door_process door(options);
  EXPECT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
  door.send("1");
  EXPECT_TRUE(door.expect("Enter your 7 character code:")) << escape_bytes(door.transcript());
  door.send(code + "\r");
  if (door.expect("Your choice? ")) door.send("1\r");  // the level list
  door.read_quiet();
  door.send(" ");  // the pause after the level, or after a refusal
  door.read_quiet();
  door.send("Q");
  EXPECT_EQ(exited_with(0), door.wait_exit());
  return door.transcript();
}

// An install in a DESTDIR, a sample tree and the doors' user, as root. The
// user can reach the programs and the tree, and the host's own files are
// his.
class InstallAsRoot : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the install gives files to another user";
    ASSERT_TRUE(user.made);
    for (const std::string& dir : {in.dest.root(), tree.root()})
      ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    ASSERT_EQ(exited_with(0),
              run_program({.argv = {"chown", "-R", user.name + ":", tree.root()}}).status);
    // A scratch directory under a private TMPDIR is out of the user's reach.
    for (const std::string& dir : {in.root + "/bin", tree.root()})
      if (run_program({.argv = user.as_user({"test", "-x", dir})}).status != exited_with(0))
        GTEST_SKIP() << "the doors' user cannot reach " << dir << " (a private TMPDIR?)";
  }
  door_user user;
  installed in = install_build();
  scratch_tree tree = make_scratch_tree();
};

TEST_F(InstallAsRoot, TheReadmesStepsLeaveADoorThatSellsAsItsOwnUser) {
  // The README's steps: copy, chown, check, as root.
  const std::string door = tree.door_dir();
  fs::remove_all(door);
  ASSERT_EQ(exited_with(0),
            run_program({.argv = {"cp", "-r", in.root + "/share/tolldoor/door", door}}).status);
  ASSERT_EQ(exited_with(0), run_program({.argv = {"chown", "-R", user.name + ":", door}}).status);
  const std::string codes = in.root + "/bin/tolldoor-codes";
  process_options check{.argv = {codes, "check"}, .cwd = door};
  EXPECT_EQ("ok\n", run_program(check).out);
  process_options count{.argv = {codes, "count"}, .cwd = door};
  EXPECT_EQ("10 0\n25 0\n", run_program(count).out);
  // More of the sysop's work as root: every file it makes in the
  // directory (lists, backups, lock files, the revenue log) is the user's.
  fs::remove(door + "/1000zuzi.lck");
  write_file(tree.path("SID00001.TAB"), "ABC1234\r\nDEF5678\r\n");
  process_options import{.argv = {codes, "import", "--price", "10", tree.path("SID00001.TAB")},
                         .cwd = door};
  run_result imported = run_program(import);
  EXPECT_EQ(exited_with(0), imported.status) << imported.err;
  process_options add{.argv = {codes, "add", "--price", "25", "GHI9012"}, .cwd = door};
  EXPECT_EQ(exited_with(0), run_program(add).status);
  process_options totals{.argv = {codes, "totals"}, .cwd = door};
  run_program(totals);
  EXPECT_EQ(std::vector<std::string>{}, not_owned_by(door, user));

  // The door, as the user, sells a code.
  std::string transcript = sell_code(user, in, tree, "ABC1234");
  EXPECT_NE(std::string::npos, transcript.find("Code accepted")) << escape_bytes(transcript);
  EXPECT_TRUE(file_exists(tree.node_dir(2) + "/MODUSER.DAT"));
  EXPECT_EQ("DEF5678\r\r\n", read_file(door + "/1000zuzi.dat"));
  EXPECT_NE(std::string::npos, read_file(door + "/tolldoor.log").find("ABC1234"));
  EXPECT_FALSE(file_exists(door + "/TOLLERR.LOG")) << read_file(door + "/TOLLERR.LOG");
}

TEST_F(InstallAsRoot, ALockFileTheDoorsCannotOpenIsNamedWithWhatToDo) {
  // The state an older install left: the lock file root's, mode 0644.
  const std::string door = tree.door_dir();
  const std::string lock = door + "/1000zuzi.lck";
  write_file(lock, "");
  ASSERT_EQ(0, chown(lock.c_str(), 0, 0));
  ASSERT_EQ(0, chmod(lock.c_str(), 0644));
  const std::string list = read_file(door + "/1000zuzi.dat");
  const std::string advice =
      "1000zuzi.lck: Permission denied; the lock file must belong to the user the doors run as: "
      "chown --reference=. 1000zuzi.lck in the door's directory";

  std::string transcript = sell_code(user, in, tree, "86U5ZLB");  // a code of the sample list
  EXPECT_NE(std::string::npos, transcript.find("not available right now"))
      << escape_bytes(transcript);
  EXPECT_EQ(list, read_file(door + "/1000zuzi.dat"));
  std::string log = read_file(door + "/TOLLERR.LOG");
  EXPECT_NE(std::string::npos,
            log.find("Redemption of $10 code 86U5ZLB refused, the code kept: " + advice))
      << log;

  process_options add{.argv = user.as_user(
                          {in.root + "/bin/tolldoor-codes", "add", "--price", "10", "NEW0001"}),
                      .cwd = door};
  run_result run = run_program(add);
  EXPECT_EQ(exited_with(1), run.status);
  EXPECT_EQ("tolldoor-codes: " + advice + "; nothing was added\n", run.err);

  // The sysop's check, as root, names the file and the same command.
  process_options check{.argv = {in.root + "/bin/tolldoor-codes", "check"}, .cwd = door};
  run = run_program(check);
  EXPECT_EQ(exited_with(1), run.status);
  EXPECT_EQ("1000zuzi.lck: owned by 0:0, the door's directory by " + std::to_string(user.uid) +
                ":" + std::to_string(user.gid) +
                "; give it to the doors' user: chown --reference=. 1000zuzi.lck\n1 problem\n",
            run.out);

  // Done as it says, the door sells again.
  ASSERT_EQ(exited_with(0),
            run_program({.argv = {"chown", "--reference=.", "1000zuzi.lck"}, .cwd = door}).status);
  transcript = sell_code(user, in, tree, "86U5ZLB");
  EXPECT_NE(std::string::npos, transcript.find("Code accepted")) << escape_bytes(transcript);
}

}  // namespace
