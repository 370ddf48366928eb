// ./try-door, the quick start of a new user: the role it is given picks
// the node, and the arguments after it reach the door as its start options
// (before the node directory). It runs from a copy of the repository's
// script and sample tree whose build/ is this build tree, so that it finds
// the programs built and builds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;
namespace fs = std::filesystem;

struct try_case {
  std::vector<std::string> args;
  int exit_code;
  const char* node;       // the node it says it starts on
  std::string out_end;    // what standard output ends with (the door's own)
  std::string err_start;  // what standard error starts with
};

TEST(TryDoor, TheRolePicksTheNodeAndFurtherArgumentsGoToTheDoor) {
  scratch_dir repo("try-door");
  fs::copy_file(std::string(TOLLDOOR_SOURCE_DIR) + "/try-door", repo.path("try-door"));
  fs::copy(sample_dir(), repo.path("sample_bbs"), fs::copy_options::recursive);
  fs::create_directory_symlink(TOLLDOOR_BUILD_DIR, repo.path("build"));
  const std::string version = std::string("tolldoor ") + TOLLDOOR_VERSION + "\n";
  const try_case cases[] = {
      {{"--version"}, 0, "node1", version, ""},
      {{"caller", "--version"}, 0, "node2", version, ""},
      {{"sysop", "--utf8", "--version"}, 0, "node1", version, ""},
      {{"caller", "--utf-8"}, 2, "node2", "", "tolldoor: unknown option --utf-8\n"},
      {{"visitor"}, 2, nullptr, "", "usage: "},
  };
  for (const try_case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("try-door" + shown);
    scratch_dir scratch("try-door-tmp");  // the sample copies it leaves behind go here
    process_options options;
    options.argv = {repo.path("try-door")};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.set_env = {{"TMPDIR", scratch.root()}};
    options.mode = io_mode::pipes;
    run_result run = run_program(options, {}, milliseconds{60000});
    EXPECT_EQ(exited_with(c.exit_code), run.status) << run.err;
    if (c.node) {
      EXPECT_NE(std::string::npos,
                run.out.find(std::string("Starting TOLLDOOR on ") + c.node + ";"))
          << run.out;
    }
    EXPECT_TRUE(run.out.ends_with(c.out_end)) << run.out;
    EXPECT_EQ(0u, run.err.find(c.err_start)) << run.err;
  }
}

}  // namespace
