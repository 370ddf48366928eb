// --help, -h, --version and -V of every program: the text on standard
// output, exit 0, no file in the door's tree changed, and the terminal left
// in the mode it was in (on a pseudo-terminal in its cooked mode, each LF
// the program writes comes out as CR LF, which shows that the program never
// switched the terminal to raw mode while it wrote).
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "tests/support/harness.h"

namespace {

using namespace support;

struct program_case {
  const char* name;        // as the help and the version name it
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
const option_case OPTIONS[] = {
    {"--help", false}, {"-h", false}, {"--version", true}, {"-V", true}};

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

}  // namespace
