/*
 * Checks the start of the door: take_start_options reads the leading options, choose_node_path
 * then finds the node directory in the remaining arguments or in SBBSNODE, and door_start reports
 * a usage error when neither gives one. The first two are driven by tables of command lines, each
 * with the program name put in front as main would receive it. SBBSNODE belongs to the whole
 * process, so each test sets or clears it before relying on it.
 */
#include "door/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/session.h"
#include "tests/door/door_fixture.h"
#include "tests/fixture/exit_capture.h"

namespace {

class StartupTest : public DoorTest {
 protected:
  // Clears the variable so that a value set by the last case cannot reach a later test in the same
  // process.
  void TearDown() override {
    unsetenv("SBBSNODE");
    DoorTest::TearDown();
  }
};

struct node_path_case {
  const char* name;
  std::vector<const char*> argv;  // after the program name
  const char* sbbsnode;           // nullptr: unset
  const char* node_path;          // nullptr: no node directory
};

// A separator is added only where the directory does not already end in a slash or backslash, and
// the one added is a slash even after a path written with backslashes. A non-empty argument comes
// before the variable.
const node_path_case node_path_cases[] = {
    {"variable gets a separator", {}, "c:\\sbbs\\node1", "c:\\sbbs\\node1/"},
    {"argument wins and keeps its backslash",
     {"d:\\bbs\\node2\\"},
     "c:\\sbbs\\node1",
     "d:\\bbs\\node2\\"},
    {"argument ending in a slash stays", {"/bbs/node2/"}, nullptr, "/bbs/node2/"},
    {"argument gets a slash", {"../node1"}, nullptr, "../node1/"},
    {"only the first of three counts", {"one", "two", "three"}, nullptr, "one/"},
    {"long directories are kept whole",
     {"/srv/bbs/a-very-long-directory-name-for-the-node/number-one"},
     nullptr,
     "/srv/bbs/a-very-long-directory-name-for-the-node/number-one/"},
    // Completed with a separator, an empty one would name the root directory.
    {"empty argument falls back to the variable", {""}, "../node2", "../node2/"},
    {"empty argument and no variable", {""}, nullptr, nullptr},
    {"neither", {}, nullptr, nullptr},
    {"empty variable counts as unset", {}, "", nullptr},
};

TEST_F(StartupTest, NodeDirectoryFromArgumentOrVariable) {
  for (const node_path_case& c : node_path_cases) {
    SCOPED_TRACE(c.name);
    if (c.sbbsnode)
      setenv("SBBSNODE", c.sbbsnode, 1);
    else
      unsetenv("SBBSNODE");
    std::vector<const char*> argv = {"tolldoor"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    // A marker value: when no directory is found, choose_node_path must return false and leave
    // node_path as it was.
    rt.session.node_path = "unchanged";
    bool found = choose_node_path(rt.session, int(argv.size()), argv.data());
    EXPECT_EQ(c.node_path != nullptr, found);
    EXPECT_EQ(c.node_path ? c.node_path : "unchanged", rt.session.node_path);
  }
}

struct option_case {
  const char* name;
  std::vector<const char*> argv;  // after the program name
  bool utf8, utf8_auto;
  const char* node_path;  // nullptr: no node directory (SBBSNODE unset)
};

// Options come before the node directory; after it they are ignored like
// any further argument.
const option_case option_cases[] = {
    {"none", {"node1"}, false, false, "node1/"},
    {"--utf8 before the directory", {"--utf8", "node1"}, true, false, "node1/"},
    {"--utf8=auto", {"--utf8=auto", "node1"}, false, true, "node1/"},
    {"the last of the two counts", {"--utf8=auto", "--utf8", "node1"}, true, false, "node1/"},
    {"after the directory it is ignored", {"node1", "--utf8"}, false, false, "node1/"},
    {"--utf8 alone: no directory", {"--utf8"}, true, false, nullptr},
    {"-- ends them: a directory of a '-'", {"--utf8", "--", "-n1"}, true, false, "-n1/"},
    {"an option after -- is the directory", {"--", "--utf8"}, false, false, "--utf8/"},
};

TEST_F(StartupTest, StartOptionsBeforeTheNodeDirectory) {
  // With the variable unset, the "--utf8 alone" case has nothing to fall back on and must find no
  // directory.
  unsetenv("SBBSNODE");
  for (const option_case& c : option_cases) {
    SCOPED_TRACE(c.name);
    rt.session.node_path = "unchanged";
    std::vector<const char*> argv = {"tolldoor"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    start_options options = take_start_options(int(argv.size()), argv.data());
    // Moving argv on by options.used puts the last option taken in the program name's place, which
    // choose_node_path skips. For tolldoor --utf8 -- -n1, two are used: the count drops from 4 to
    // 2 and argv starts at "--", so "-n1" is the first argument.
    bool found = choose_node_path(rt.session, int(argv.size()) - options.used,
                                  argv.data() + options.used);
    EXPECT_EQ(c.utf8, options.utf8);
    EXPECT_EQ(c.utf8_auto, options.utf8_auto);
    EXPECT_EQ(c.node_path != nullptr, found);
    EXPECT_EQ(c.node_path ? c.node_path : "unchanged", rt.session.node_path);
  }
}

// No argument and no variable leaves the door without a node directory. The exit code is 0 even
// though the text calls the error fatal.
TEST_F(StartupTest, UsageErrorExitsWithZero) {
  unsetenv("SBBSNODE");
  exit_capture result = run_to_exit(rt, [] {
    const char* argv[] = {"tolldoor"};
    _exit(door_start(1, argv));  // as main ends the process with what it returns
  });
  EXPECT_EQ(0, result.exit_code);
  EXPECT_BYTES_EQ(
      "\r\r\nTOLLDOOR - Release: 2.3\r\r\n"
      "\r\r\nFATAL ERROR #001 - Incorrect Number Of Command Line Parameters\r\r\n"
      "\r\r\nCorrect Usage: TOLLDOOR [--utf8 | --utf8=auto] [node dir]"
      "\r\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\r\n",
      result.output);
}

}  // namespace
