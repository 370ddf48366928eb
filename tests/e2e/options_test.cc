// --help, -h, --version and -V of every program: the text on standard
// output, exit 0, no file in the door's tree changed, and the terminal left
// in the mode it was in (on a pseudo-terminal in its cooked mode, each LF
// the program writes comes out as CR LF, which shows that the program never
// switched the terminal to raw mode while it wrote).
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;

struct program_case {
  const char* name;  // as the help and the version name it
  std::string (*path)();
};
const program_case PROGRAMS[] = {
    {"tolldoor", door_path},
    {"logconv", logconv_path},
    {"tolldoor-codes", codes_path},
};

struct option_case {
  const char* option;
  bool version;  // the version line; else the help
};
const option_case OPTIONS[] = {{"--help", false}, {"-h", false}, {"--version", true}, {"-V", true}};

std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(Options, HelpAndVersionOnStdoutWithExit0AndNothingTouched) {
  for (const program_case& program : PROGRAMS) {
    for (const option_case& option : OPTIONS) {
      for (io_mode mode : {io_mode::pipes, io_mode::pty}) {
        SCOPED_TRACE(std::string(program.name) + " " + option.option +
                     (mode == io_mode::pty ? " on a pty" : " through pipes"));
        scratch_tree tree = make_scratch_tree();
        auto before = snapshot_dir(tree.root());
        process_options options = door_options(tree, "", mode);
        // The node directory in SBBSNODE too: the door must not start.
        options.unset_env.clear();
        options.set_env = {{"SBBSNODE", "../node1/"}};
        options.argv = {program.path(), option.option, "../node1/"};
        door_process run(options);
        EXPECT_EQ(exited_with(0), run.wait_exit());
        std::string out = run.transcript();
        if (option.version) {
          std::string line = std::string(program.name) + " " + TOLLDOOR_VERSION + "\n";
          EXPECT_EQ(mode == io_mode::pty ? crlf(line) : line, out);
        } else {
          std::string usage = std::string("Usage: ") + program.name;
          EXPECT_EQ(0u, out.find(usage)) << out;
          std::string manual = std::string(program.name) + "(1)";
          EXPECT_NE(std::string::npos, out.find(manual)) << out;
          // Plain lines: a pipe gets bare LFs, the cooked terminal makes
          // each one CR LF.
          std::string plain;
          for (char c : out)
            if (c != '\r') plain += c;
          EXPECT_EQ(mode == io_mode::pty ? crlf(plain) : plain, out);
          // The help is read on an 80-column terminal: no line wraps there.
          for (size_t at = 0; at < plain.size();) {
            size_t end = plain.find('\n', at);
            if (end == std::string::npos) end = plain.size();
            EXPECT_LE(end - at, 79u) << plain.substr(at, end - at);
            at = end + 1;
          }
        }
        if (mode == io_mode::pipes) {
          EXPECT_EQ("", run.error_transcript());
        }
        if (mode == io_mode::pty) {
          termios terminal{};
          ASSERT_EQ(0, tcgetattr(run.terminal_fd(), &terminal));
          EXPECT_EQ(tcflag_t(ICANON | ECHO), terminal.c_lflag & (ICANON | ECHO));
          EXPECT_NE(0u, terminal.c_oflag & OPOST);
        }
        EXPECT_EQ(before, snapshot_dir(tree.root()));
      }
    }
  }
}

// An argument that begins with '-' and is none of a program's options is a
// mistyped option, not a node directory or a command's operand: the usage
// on standard error, exit code 2, nothing on standard output and no file
// touched (before, the door took "--utf-8" for its node directory).
TEST(Options, AnUnknownOptionGetsTheUsageOnStderrAndExit2) {
  struct unknown_case {
    const program_case& program;
    std::vector<std::string> args;
    const char* unknown;  // the argument the message names
  };
  const unknown_case cases[] = {
      {PROGRAMS[0], {"--utf-8", "../node1/"}, "--utf-8"},
      {PROGRAMS[0], {"--utf8", "-x", "../node1/"}, "-x"},  // after a start option
      {PROGRAMS[0], {"-"}, "-"},
      {PROGRAMS[1], {"--verbose"}, "--verbose"},
      {PROGRAMS[1], {"old.log", "-q"}, "-q"},  // a plain argument is ignored, an option is not
      {PROGRAMS[2], {"--bogus", "count"}, "--bogus"},
      {PROGRAMS[2], {"count", "-z"}, "-z"},
  };
  for (const unknown_case& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + c.unknown);
    scratch_tree tree = make_scratch_tree();
    auto before = snapshot_dir(tree.root());
    process_options options = door_options(tree, "", io_mode::pipes);
    options.argv = {c.program.path()};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    run_result run = run_program(options, "old.log\n");
    EXPECT_EQ(exited_with(2), run.status);
    EXPECT_EQ("", run.out);
    std::string named = std::string(c.program.name) + ": unknown option " + c.unknown + "\n";
    EXPECT_EQ(0u, run.err.find(named + "Usage: " + c.program.name)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(std::string("Try '") + c.program.name + " --help'."))
        << run.err;
    EXPECT_EQ(before, snapshot_dir(tree.root()));
  }
}

// "--" ends the door's options, so a node directory may begin with '-';
// --help after a start option is still the help.
TEST(Options, TheDoorTakesANodeDirectoryAfterDoubleDashAndHelpAfterAStartOption) {
  scratch_tree tree = make_scratch_tree();
  std::filesystem::rename(tree.node_dir(1), tree.path("-node1"));
  process_options options = door_options(tree, "", io_mode::pipes);
  options.argv = {door_path(), "--utf8", "--", "../-node1/"};
  door_process door(options);
  EXPECT_TRUE(door.expect("Your choice? ")) << escape_bytes(door.transcript());
  door.send("Q");
  EXPECT_EQ(exited_with(0), door.wait_exit());

  options.argv = {door_path(), "--utf8", "--help"};
  run_result help = run_program(options);
  EXPECT_EQ(exited_with(0), help.status);
  EXPECT_EQ(0u, help.out.find("Usage: tolldoor")) << help.out;
}

}  // namespace
