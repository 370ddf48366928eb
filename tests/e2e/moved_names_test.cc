// On a file system shared between machines, a call may fail only because
// another machine gave a name to another file meanwhile: a stale file
// handle, a name found and then its file gone. tolldoor-codes adds a code
// while strace makes such calls fail a few times (its fault injection,
// limited to the calls on one file): the calls are made again, the code is
// added and no fault is reported. Skipped where strace is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;
using namespace std::chrono_literals;

struct moved_case {
  const char* name;
  const char* file;    // the calls on this file only ("": all of them)
  const char* calls;   // the system calls made to fail
  const char* inject;  // strace's inject= value
};

const moved_case MOVED_CASES[] = {
    // The look-up of the list's name and its open, as after a rename by
    // another machine.
    {"list open stale", "1000zuzi.dat", "openat", "openat:error=ESTALE:when=1..3"},
    // The lock file's name found, its file gone by the open.
    {"lock file gone after look-up", "1000zuzi.lck", "openat", "openat:error=ENOENT:when=2"},
    // The locked list's lock, its file gone at the server.
    {"list lock stale", "1000zuzi.dat", "fcntl", "fcntl:error=ESTALE:when=3"},
    // The new list renamed over the old one, and the backup's second name.
    // (strace matches a rename by its first name only: every rename, the
    // new list's the only one.)
    {"rename stale", "", "rename,renameat,renameat2",
     "rename,renameat,renameat2:error=ESTALE:when=1..2"},
    {"link stale", "1000zuzi.dat", "link,linkat", "link,linkat:error=ESTALE:when=1..2"},
};

bool have_strace() { return access("/usr/bin/strace", X_OK) == 0; }

TEST(MovedNames, CallsFailedByAMovedNameAreMadeAgain) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const moved_case& c : MOVED_CASES) {
    SCOPED_TRACE(c.name);
    scratch_dir dir("moved");
    write_file(dir.path("TOLLDOOR.CFG"), "");  // the door's directory, to the tool
    write_file(dir.path("1000zuzi.dat"), "AAA0001\r\nAAA0002\r\n");
    process_options options;
    options.argv = {"/usr/bin/strace", "-f", "-qq", "-o", dir.path("trace")};
    if (*c.file) options.argv.insert(options.argv.end(), {"-P", c.file});
    options.argv.insert(options.argv.end(), {"-e", std::string("trace=") + c.calls, "-e",
                                             std::string("inject=") + c.inject, codes_path(), "add",
                                             "--price", "10", "NEW0001"});
    options.cwd = dir.root();
    // The leak check of a sanitized build cannot run under strace.
    options.set_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    run_result run = run_program(options, {}, 30s);
    EXPECT_EQ(exited_with(0), run.status) << run.err;
    EXPECT_EQ("added NEW0001\n", run.out);
    EXPECT_BYTES_EQ("NEW0001\r\r\nAAA0001\r\nAAA0002\r\n", read_file(dir.path("1000zuzi.dat")));
    // The fault was really made, so the case shows the call made again.
    EXPECT_NE(std::string::npos, read_file(dir.path("trace")).find("(INJECTED)"));
  }
}

}  // namespace
