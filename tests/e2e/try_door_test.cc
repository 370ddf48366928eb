// ./try-door, the quick start of a new user: the role it is given picks
// the node, and the arguments after it reach the door as its start options
// (before the node directory). Its sample copy goes when the door ends,
// however the door ends, unless --keep asks to keep it; then its path is the
// last line, after the door's own output. It runs from a copy of the
// repository's script and sample tree whose build/ is this build tree, so
// that it finds the programs built and builds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;
namespace fs = std::filesystem;

// A copy of the script and the sample tree beside this build.
struct try_door_repo {
  scratch_dir repo{"try-door"};
  try_door_repo() {
    fs::copy_file(std::string(TOLLDOOR_SOURCE_DIR) + "/try-door", repo.path("try-door"));
    fs::copy(sample_dir(), repo.path("sample_bbs"), fs::copy_options::recursive);
    fs::create_directory_symlink(TOLLDOOR_BUILD_DIR, repo.path("build"));
  }
  std::string script() const { return repo.path("try-door"); }
};

// What try-door left in its TMPDIR.
std::vector<std::string> left_in(const scratch_dir& tmp) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp.root())) {
    names.push_back(entry.path().string());
  }
  return names;
}

std::string kept_line(const std::string& copy) {
  return "try-door: the door's files are kept in " + copy + "\n";
}

struct try_case {
  std::vector<std::string> args;
  int exit_code;
  const char* node;       // the node it says it starts on
  std::string out_end;    // what standard output ends with (the door's own)
  std::string err_start;  // what standard error starts with
  bool kept;              // the sample copy stays, its path printed last
};

TEST(TryDoor, TheRolePicksTheNodeFurtherArgumentsGoToTheDoorAndTheCopyGoesUnlessKept) {
  try_door_repo repo;
  const std::string version = std::string("tolldoor ") + TOLLDOOR_VERSION + "\n";
  const try_case cases[] = {
      {{"--version"}, 0, "node1", version, "", false},
      {{"caller", "--version"}, 0, "node2", version, "", false},
      {{"sysop", "--utf8", "--version"}, 0, "node1", version, "", false},
      {{"--help"}, 0, "node1", "", "", false},
      {{"caller", "--utf-8"}, 2, "node2", "", "tolldoor: unknown option --utf-8\n", false},
      {{"visitor"}, 2, nullptr, "", "usage: ", false},
      // --keep is the script's own, wherever it stands; the door never sees it.
      {{"--keep", "caller", "--version"}, 0, "node2", version, "", true},
      {{"caller", "--keep", "--utf-8"}, 2, "node2", "", "tolldoor: unknown option --utf-8\n", true},
  };
  for (const try_case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("try-door" + shown);
    scratch_dir tmp("try-door-tmp");  // its TMPDIR: the sample copy goes here
    process_options options;
    options.argv = {repo.script()};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.set_env = {{"TMPDIR", tmp.root()}};
    options.mode = io_mode::pipes;
    run_result run = run_program(options, {}, milliseconds{60000});
    EXPECT_EQ(exited_with(c.exit_code), run.status) << run.err;
    if (c.node) {
      EXPECT_NE(std::string::npos,
                run.out.find(std::string("Starting TOLLDOOR on ") + c.node + ";"))
          << run.out;
    }
    EXPECT_EQ(0u, run.err.find(c.err_start)) << run.err;
    const std::vector<std::string> left = left_in(tmp);
    if (!c.kept) {
      EXPECT_TRUE(left.empty()) << left.front();
      EXPECT_TRUE(run.out.ends_with(c.out_end)) << run.out;
      continue;
    }
    ASSERT_EQ(1u, left.size());
    EXPECT_TRUE(fs::is_regular_file(left[0] + "/door/TOLLDOOR.CFG")) << left[0];
    EXPECT_TRUE(fs::is_regular_file(left[0] + "/" + c.node + "/xtrn.dat")) << left[0];
    EXPECT_TRUE(run.out.ends_with(c.out_end + kept_line(left[0]))) << run.out;
  }
}

// A visit on a terminal, ended the way a caller ends it (Q) and the way a
// terminal window closed ends it (a hang-up: the door and the script both
// get SIGHUP).
TEST(TryDoor, AVisitOnATerminalLeavesNoCopyHoweverItEndsAndTheKeptPathComesAfterTheDoor) {
  try_door_repo repo;
  struct visit_case {
    const char* name;
    bool keep;
    bool hang_up;
  };
  const visit_case cases[] = {
      {"Q", false, false},
      {"hang-up", false, true},
      {"Q, kept", true, false},
  };
  for (const visit_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir tmp("try-door-tmp");
    process_options options;
    options.argv = {repo.script(), "caller"};
    if (c.keep) options.argv.push_back("--keep");
    options.set_env = {{"TMPDIR", tmp.root()}};
    door_process door(options);
    ASSERT_TRUE(door.expect("Your choice? ", milliseconds{30000}))
        << escape_bytes(door.transcript());
    if (c.hang_up) {
      door.hang_up();
    } else {
      ASSERT_TRUE(door.send("Q"));
    }
    const std::optional<exit_status> status = door.wait_exit(milliseconds{20000});
    ASSERT_TRUE(status.has_value());
    const std::vector<std::string> left = left_in(tmp);
    if (!c.keep) {
      EXPECT_TRUE(left.empty()) << left.front();
      if (!c.hang_up) {
        EXPECT_EQ(exited_with(0), *status);
      }
      continue;
    }
    EXPECT_EQ(exited_with(0), *status);
    ASSERT_EQ(1u, left.size());
    // The door's last screen comes first; the path is below it, on a
    // terminal the door has given back in its own mode.
    const std::string& out = door.transcript();
    const std::size_t path_at = out.rfind(kept_line(left[0]).substr(0, 20));
    ASSERT_NE(std::string::npos, path_at) << escape_bytes(out);
    EXPECT_GT(path_at, out.rfind("Your choice? ")) << escape_bytes(out);
    EXPECT_NE(std::string::npos, out.find(left[0], path_at)) << escape_bytes(out);
    EXPECT_TRUE(fs::is_regular_file(left[0] + "/node2/xtrn.dat")) << left[0];
  }
}

}  // namespace
