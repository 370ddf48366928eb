// Tests of the test harness itself, against ordinary programs, and of the
// shipped sample BBS tree that every end-to-end test copies.
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include <chrono>
#include <filesystem>

#include "tests/support/harness.h"
#include "tests/support/host_double.h"

namespace support {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// Tests loop over both because a terminal changes the bytes: it echoes input, turns LF into CR LF
// and merges stdout with stderr. Pipes do none of this, so the expected bytes often differ by
// mode.
const io_mode BOTH_MODES[] = {io_mode::pty, io_mode::pipes};

const char* mode_name(io_mode m) { return m == io_mode::pty ? "pty" : "pipes"; }

// The script travels as one argument of sh -c, so the shell does all its quoting and expansion.
// Tests that need another directory, environment or signal setup change the returned options
// before starting the program.
process_options shell(const std::string& script, io_mode mode) {
  process_options o;
  o.argv = {"/bin/sh", "-c", script};
  o.mode = mode;
  return o;
}

TEST(DoorProcess, EchoRoundTripAndEndOfInput) {
  for (io_mode mode : BOTH_MODES) {
    SCOPED_TRACE(mode_name(mode));
    door_process cat({.argv = {"/bin/cat"}, .mode = mode});
    ASSERT_TRUE(cat.send("hello\n"));
    if (mode == io_mode::pty) {
      // The terminal starts cooked: it echoes the line, and cat's own
      // output gets its LF turned into CR LF.
      ASSERT_TRUE(cat.expect("hello\r\nhello\r\n"));
      EXPECT_BYTES_EQ("hello\r\nhello\r\n", cat.transcript());
    } else {
      ASSERT_TRUE(cat.expect("hello\n"));
      EXPECT_BYTES_EQ("hello\n", cat.transcript());
    }
    EXPECT_TRUE(cat.running());
    // cat ends only at end of input, so this has to come before wait_exit, or the wait would have
    // nothing to wait for.
    cat.close_input();
    EXPECT_EQ(exited_with(0), cat.wait_exit());
    EXPECT_FALSE(cat.running());
    EXPECT_FALSE(cat.send("more"));  // nobody reads any more
  }
}

TEST(DoorProcess, ExitStatusAndOutputChannels) {
  struct {
    const char* script;
    // The third script signals its own shell ($$), so its status has to come back as a signal
    // death and not as an exit code.
    exit_status status;
  } cases[] = {
      {"printf out; printf err >&2; exit 0", exited_with(0)},
      {"printf out; printf err >&2; exit 3", exited_with(3)},
      {"printf out; printf err >&2; kill -TERM $$", killed_by(SIGTERM)},
  };
  for (io_mode mode : BOTH_MODES) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode_name(mode)) + ": " + c.script);
      door_process p(shell(c.script, mode));
      // Waiting first means the transcripts below are compared as the complete output, not as
      // whatever had arrived so far.
      EXPECT_EQ(c.status, p.wait_exit());
      // On a terminal stdout and stderr are one stream; pipes keep them apart.
      if (mode == io_mode::pty) {
        EXPECT_BYTES_EQ("outerr", p.transcript());
        EXPECT_BYTES_EQ("", p.error_transcript());
      } else {
        EXPECT_BYTES_EQ("out", p.transcript());
        EXPECT_BYTES_EQ("err", p.error_transcript());
      }
    }
  }
}

TEST(DoorProcess, ExpectGivesUpWithinItsTimeOut) {
  for (io_mode mode : BOTH_MODES) {
    SCOPED_TRACE(mode_name(mode));
    door_process cat({.argv = {"/bin/cat"}, .mode = mode});
    ASSERT_TRUE(cat.send("abc\n"));
    ASSERT_TRUE(cat.expect("abc"));
    // On the terminal this first "abc" is the echo, and cat's own copy may still arrive during the
    // failing expect. The position must stay put all the same, because it counts what was matched,
    // not what was received.
    std::size_t position = cat.read_position();
    auto start = clock::now();
    EXPECT_FALSE(cat.expect("never said", 300ms));
    auto took = clock::now() - start;
    // cat stays alive and silent, so the full 300 ms must pass. The upper bound leaves slack for a
    // busy machine.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(position, cat.read_position());
    EXPECT_TRUE(cat.running());
  }
}

TEST(DoorProcess, ExpectReturnsAsSoonAsTheOutputEnds) {
  for (io_mode mode : BOTH_MODES) {
    SCOPED_TRACE(mode_name(mode));
    door_process p(shell("printf abc", mode));
    auto start = clock::now();
    // The shell exits at once, so no more output can come and the wait must end long before its 10
    // s are up.
    EXPECT_FALSE(p.expect("xyz", 10s));
    EXPECT_LT(clock::now() - start, 3s);
    // A failed expect consumes nothing, so the text it searched is still there to read.
    EXPECT_BYTES_EQ("abc", p.read_available());
    EXPECT_EQ(exited_with(0), p.wait_exit());
  }
}

TEST(DoorProcess, ReadPositionMovesPastEachMatch) {
  // The sleep keeps the output open, so the failing search below ends by its own time-out and not
  // by the end of the output.
  door_process p(shell("printf 'one two one three'; sleep 5", io_mode::pipes));
  EXPECT_TRUE(p.expect("one"));
  EXPECT_TRUE(p.expect("one"));  // the second one, after the first match
  // "two" lies before the second "one", so the read position has already passed it. Searching from
  // the start of the transcript would find it wrongly.
  EXPECT_FALSE(p.expect("two", 200ms));
  EXPECT_BYTES_EQ(" three", p.read_quiet(200ms));
  EXPECT_BYTES_EQ("", p.read_available());
}

TEST(DoorProcess, HangUpSendsSighupToTheChild) {
  scratch_tree tree = make_scratch_tree();
  // The trap reports through a file because the terminal is gone once the line is hung up. Exit
  // code 7 tells a handled SIGHUP from death by the signal.
  std::string mark = tree.path("hup");
  door_process p(shell("trap 'echo got-hup > \"" + mark +
                           "\"; exit 7' HUP; echo ready; "
                           "while :; do sleep 0.05; done",
                       io_mode::pty));
  // The shell prints "ready" after setting its trap, so a hang-up sent from here on cannot arrive
  // too early. Its loop sleeps in short steps because a shell runs a trap only when the current
  // command has ended.
  ASSERT_TRUE(p.expect("ready"));
  p.hang_up();
  EXPECT_EQ(exited_with(7), p.wait_exit());
  EXPECT_BYTES_EQ("got-hup\n", read_file(mark));
}

TEST(DoorProcess, TerminalModeAndSizeCanBeRead) {
  // The size is printed before raw mode is set. In the other order the terminal would no longer
  // turn LF into CR LF, and the transcript check would fail.
  door_process p({.argv = {"/bin/sh", "-c", "stty size; stty raw -echo"}, .rows = 30, .cols = 100});
  EXPECT_EQ(exited_with(0), p.wait_exit());
  EXPECT_BYTES_EQ("30 100\r\n", p.transcript());
  termios mode{};
  ASSERT_EQ(0, tcgetattr(p.terminal_fd(), &mode));  // still readable after the exit
  EXPECT_EQ(0u, mode.c_lflag & (ICANON | ECHO));
}

TEST(DoorProcess, ChildIsKilledWhenTheHandleGoesAway) {
  // Declared outside the block so that the process can still be looked up after its handle is
  // gone.
  pid_t pid;
  {
    door_process p({.argv = {"/bin/sleep", "30"}, .mode = io_mode::pipes});
    pid = p.pid();
    // Signal 0 delivers nothing and only asks whether the process exists.
    ASSERT_EQ(0, kill(pid, 0));
  }
  // A killed child that nobody has waited for still counts as existing, so this fails unless the
  // destructor also reaps it.
  EXPECT_EQ(-1, kill(pid, 0));  // killed and reaped: no such process
  EXPECT_EQ(ESRCH, errno);
}

TEST(DoorProcess, StartFailuresThrow) {
  // A missing program or directory must surface as an exception from the constructor, not later as
  // an exit status.
  EXPECT_THROW(door_process({.argv = {"/nonexistent/tolldoor"}}), std::runtime_error);
  EXPECT_THROW(door_process({.argv = {"/bin/cat"}, .cwd = "/nonexistent"}), std::runtime_error);
  try {
    door_process p({.argv = {"/nonexistent/tolldoor"}, .mode = io_mode::pipes});
    // Reached only when the constructor did not throw. The try block is needed because the message
    // is checked too, for both the path and the system's reason.
    ADD_FAILURE() << "a missing program started";
  } catch (const std::runtime_error& e) {
    EXPECT_BYTES_CONTAIN(std::string(e.what()), "/nonexistent/tolldoor: No such file");
  }
}

TEST(DoorProcess, EnvironmentAndWorkingDirectory) {
  // Set in the test's own environment so that the child would inherit it. Without this, unset_env
  // would have nothing to remove and the check would prove nothing.
  setenv("TOLLDOOR_SUPPORT_GONE", "x", 1);
  // The ${NAME-unset} form gives "unset" only for a variable that does not exist, so one merely
  // set to empty would fail the comparison.
  process_options o = shell("pwd; echo \"$A:${TOLLDOOR_SUPPORT_GONE-unset}\"", io_mode::pipes);
  o.cwd = "/usr";
  o.set_env = {{"A", "1"}};
  o.unset_env = {"TOLLDOOR_SUPPORT_GONE"};
  run_result r = run_program(o);
  unsetenv("TOLLDOOR_SUPPORT_GONE");
  EXPECT_BYTES_EQ("/usr\n1:unset\n", r.out);
}

// Standard error as a pipe of its own beside the terminal, its bytes also
// relayed to the terminal's transcript, as today's host does; and signals
// the child starts with ignored.
TEST(DoorProcess, StderrPipeIsRelayedAndIgnoredSignalsAreInherited) {
  // Ignored signals survive both fork and exec, so grep, a child of the shell, can read them from
  // its own status.
  process_options o = shell("echo out; echo err >&2; grep SigIgn /proc/self/status", io_mode::pty);
  o.stderr_pipe = true;
  o.ignored_signals = {SIGPIPE, SIGALRM};
  door_process p(o);
  ASSERT_EQ(exited_with(0), p.wait_exit());
  // This pipe bypasses the terminal, so the LF stays bare, while stdout gets CR LF.
  EXPECT_BYTES_EQ("err\n", p.error_transcript());
  // The two streams arrive by separate channels, so their order in the transcript is not fixed.
  // Hence the checks for contained text and not for equality.
  EXPECT_BYTES_CONTAIN(p.transcript(), "out\r\n");
  EXPECT_BYTES_CONTAIN(p.transcript(), "err\n");
  // SIGPIPE (13) and SIGALRM (14) are bits 12 and 13 of the mask.
  EXPECT_BYTES_CONTAIN(p.transcript(), "SigIgn:\t0000000000003000");
}

// MODUSER.DAT as today's host applies it, by the examples of how that
// host reads each line.
TEST(HostDouble, ModuserAsTodaysHostAppliesIt) {
  const struct {
    const char* name;
    std::string file;
    // Credits are cut to 32 signed bits: 3,000,000,000 becomes -1,294,967,296, and 2,000,000,000
    // less that is 705,032,704. A debt of 30 uses up 20 free credits first, then 10 of the 100
    // others.
    host_user before;
    // In the expiry row with CR CR LF, each CR counts as digit D and the LF as A. 6a1b2c3d thus
    // grows to 6a1b2c3dDDA, and its low 32 bits are b2c3dDDA. A blank after the digits stops the
    // reading before that.
    host_user after;
  } cases[] = {
      {"credits added", "100\n", {.credits = 5}, {.credits = 105}},
      {"credits past 2^31 wrap and subtract",
       "3000000000\n",
       {.credits = 2000000000u},
       {.credits = 705032704u}},
      {"5,000,000,000 is 705,032,704", "5000000000\n", {}, {.credits = 705032704u}},
      {"negative credits take free credits first",
       "-30\n",
       {.credits = 100, .free_credits = 20},
       {.credits = 90, .free_credits = 0}},
      {"and stop at 0", "-500\n", {.credits = 100, .free_credits = 20}, {}},
      {"a level below the present one is taken", "0\n50\n", {.level = 99}, {.level = 50}},
      {"a level of 90 or more is not", "0\n90\n", {.level = 20}, {.level = 20}},
      {"nor one that starts with a blank", "0\n 50\n", {.level = 20}, {.level = 20}},
      {"4294967295 is -1, stored as 255", "0\n4294967295\n", {.level = 20}, {.level = 255}},
      {"an empty level line leaves it", "0\n\n", {.level = 20}, {.level = 20}},
      {"flag letters of either case",
       "0\n\n\nAb\ncD\ne\n-x\n\n0\nf\nG\n",
       {.restrictions = 1u << ('X' - 'A')},
       {.flags = {0x3, 0xC, 1u << 5, 1u << 6}, .exemptions = 1u << 4}},
      {"the expiry with a blank after its digits",
       "0\n\n\n\n\n\n\n6a1b2c3d \r\r\n",
       {},
       {.expiry = 0x6a1b2c3d}},
      {"CR CR LF read as three more digits, cut to 32 bits",
       "0\n\n\n\n\n\n\n6a1b2c3d\r\r\n",
       {},
       {.expiry = 0xb2c3dDDAu}},
      {"an expiry line not starting with a hex digit leaves it",
       "0\n\n\n\n\n\n\n 6a1b2c3d\n",
       {.expiry = 7},
       {.expiry = 7}},
      {"minutes added", "0\n\n\n\n\n\n\n\n30\n", {.minutes = 5}, {.minutes = 35}},
      {"minutes clamped at 0", "0\n\n\n\n\n\n\n\n-30\n", {.minutes = 5}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the call edits the user in place. Comparing the whole struct afterwards also
    // catches a change to a field the row does not mention.
    host_user user = c.before;
    apply_moduser_as_host(c.file, user);
    EXPECT_EQ(c.after, user);
  }
}

TEST(RunProgram, FeedsInputAndCollectsEverything) {
  // A megabyte more than any pipe holds: input and output must flow together.
  std::string big(1 << 20, 'x');
  // 97 is odd, so its multiples run through all 256 byte values, NUL, CR and LF included. Any text
  // translation or stop at a NUL would therefore show.
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>(i & 0xFF);
  // The echo runs only after cat has seen end of input, so run_program must close the input once
  // it is written. Pipes are needed because a terminal would act on the control bytes.
  run_result r = run_program(shell("cat; echo done >&2; exit 4", io_mode::pipes), big);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(exited_with(4), r.status);
  EXPECT_EQ(big.size(), r.out.size());
  EXPECT_TRUE(r.out == big);
  EXPECT_BYTES_EQ("done\n", r.err);
}

TEST(RunProgram, KillsAProgramThatOutlivesItsTimeOut) {
  auto start = clock::now();
  run_result r = run_program({.argv = {"/bin/sleep", "30"}}, "", 300ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(killed_by(SIGKILL), r.status);
  // Far below the 30 s sleep, so the program was killed and not waited out.
  EXPECT_LT(clock::now() - start, 3s);
}

TEST(ByteDiff, EscapesEveryKindOfByte) {
  struct {
    // The third row gives its length because a plain literal would end at the leading NUL.
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"\x1b[1m\x01hHi\r\n", "\\e[1m\\1hHi\\r\\n"},
      {"\a\b\t\\", "\\a\\b\\t\\\\"},
      {std::string("\0\x0c\x7f\xe0", 4), "\\x00\\x0C\\x7F\\xE0"},
      {"plain text ~!", "plain text ~!"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, escape_bytes(c.bytes));
}

TEST(ByteDiff, FailureNamesTheFirstDifferenceAndShowsBothSides) {
  EXPECT_TRUE(bytes_equal("e", "a", "same\r\n", "same\r\n"));
  ::testing::AssertionResult r = bytes_equal("e", "a", "ab\x1b[1mX\n", "ab\x1b[0mX\n");
  ASSERT_FALSE(r);
  std::string message = r.message();
  // Offsets count from 0: a, b, ESC and [ are bytes 0 to 3, so the differing digit is byte 4.
  EXPECT_BYTES_CONTAIN(message, "at byte 4");
  EXPECT_BYTES_CONTAIN(message, "ab\\e[1mX\\n");
  EXPECT_BYTES_CONTAIN(message, "ab\\e[0mX\\n");
  EXPECT_FALSE(bytes_contain("h", "n", "abc", "\x01h"));
}

TEST(Files, ReplaceLineKeepsEachLineEnd) {
  scratch_tree tree = make_scratch_tree();
  std::string f = tree.path("lines.txt");
  // Three kinds of line end in one file: CR CR LF, CR LF, and none on the last line.
  write_file(f, "one\r\r\ntwo\r\nthree");
  replace_line(f, 1, "1");
  replace_line(f, 3, "3");
  EXPECT_BYTES_EQ("1\r\r\ntwo\r\n3", read_file(f));
  replace_line(f, 5, "5");  // beyond the end: the file grows by CR LF lines
  EXPECT_BYTES_EQ("1\r\r\ntwo\r\n3\r\n\r\n5\r\n", read_file(f));
  keep_lines(f, 2);
  EXPECT_BYTES_EQ("1\r\r\ntwo\r\n", read_file(f));
  // CR CR LF counts as one line end, so no stray CR stays on "1".
  EXPECT_EQ((std::vector<std::string>{"1", "two"}), split_lines(read_file(f)));
  EXPECT_THROW(read_file(tree.path("missing")), std::runtime_error);
}

TEST(HostFiles, NodeRecordIsFifteenLittleEndianBytes) {
  // The two bytes of each 16-bit field differ, so a swapped byte order cannot pass unnoticed;
  // 28800 is 0x7080 and is stored as 80 70.
  node_fields n{.status = 3,
                .errors = 2,
                .action = 8,
                .user = 0x0102,
                .connect_rate = 28800,
                .misc = 0x0811,
                .aux = 0xBEEF,
                .host_bytes = 0x04030201};
  const unsigned char expected[15] = {
      3,    2,    8,     // status, errors, action
      0x02, 0x01,        // user
      0x80, 0x70,        // connect rate 28800
      0x11, 0x08,        // misc
      0xEF, 0xBE,        // aux
      1,    2,    3, 4,  // the host's bytes
  };
  std::string bytes = node_record_bytes(n);
  EXPECT_BYTES_EQ(std::string(reinterpret_cast<const char*>(expected), 15), bytes);
  EXPECT_EQ(n, parse_node_record(bytes));

  scratch_tree tree = make_scratch_tree();
  std::string dab = tree.path("ctrl/node.dab");
  // Record 3 starts at byte 30, inside the five records, so it is overwritten in place and the
  // size stays 5 x 15 = 75.
  write_node_record(dab, 3, n);
  EXPECT_EQ(n, read_node_record(dab, 3));
  EXPECT_EQ(75u, read_file(dab).size());  // still five records
  // Record 7 covers bytes 90 to 104, so the file grows to 105 bytes and record 6, at 75 to 89, is
  // the gap.
  write_node_record(dab, 7, n);           // beyond the end: zero records fill the gap
  EXPECT_EQ(105u, read_file(dab).size());
  EXPECT_EQ(node_fields{}, read_node_record(dab, 6));
}

TEST(ScratchTree, IsAFreshCopyOfTheSampleWithMsgs) {
  std::string root;
  {
    scratch_tree tree = make_scratch_tree();
    root = tree.root();
    // The prefix comes from the "test" tag that scratch_tree passes to its base class.
    EXPECT_NE(root.find("tolldoor-test-"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("data/msgs")));
    EXPECT_TRUE(list_dir(tree.path("data/msgs")).empty());
    // The exact list also shows that the loose files beside the sample's directories were not
    // copied.
    EXPECT_EQ((std::vector<std::string>{"ctrl", "data", "door", "node1", "node2"}), list_dir(root));
    // Every file of the sample's directories, byte for byte.
    for (const auto& [rel, bytes] : snapshot_dir(root)) {
      SCOPED_TRACE(rel);
      EXPECT_TRUE(bytes == read_file(sample_dir() + "/" + rel));
    }
    // The loop walks only the copy, so a file missing from it would go unnoticed there; this count
    // catches that. It has to change whenever the sample gains or loses a file.
    EXPECT_EQ(snapshot_dir(root).size(), 11u);
    // The sample's logs are absent: the door creates them.
    EXPECT_FALSE(file_exists(tree.path("door/tolldoor.log")));
    EXPECT_FALSE(file_exists(tree.path("door/badcodes.log")));
    process_options o = door_options(tree, "../node2/", io_mode::pipes);
    EXPECT_EQ((std::vector<std::string>{door_path(), "../node2/"}), o.argv);
    EXPECT_EQ(tree.door_dir(), o.cwd);
  }
  // With the variable set, the directory is left in place on purpose, so the check would fail.
  if (getenv("TOLLDOOR_KEEP_SCRATCH") == nullptr) {
    EXPECT_FALSE(std::filesystem::exists(root));
  }
}

// The sample's drop files match what the builder makes from the fields the
// sample's README describes, so both agree on every line number.
TEST(SampleTree, DropFilesHoldTheSysopAndTheCaller) {
  EXPECT_BYTES_EQ(make_xtrn({}), read_file(sample_dir() + "/node1/xtrn.dat"));
  // Fields not named here keep the sysop's defaults, such as 24 rows and the two programs. The
  // names must follow the order of the struct's declaration.
  xtrn_fields caller{.name = "JOHN DOE",
                     .real_name = "John Doe",
                     .node_number = 2,
                     .time_left = 3600,
                     .level = 20,
                     .birth_date = "06/20/76",
                     .user_number = 2,
                     .expiry_hex = "6bac4200"};
  EXPECT_BYTES_EQ(make_xtrn(caller), read_file(sample_dir() + "/node2/xtrn.dat"));
  EXPECT_EQ("72bbba80",
            split_lines(read_file(sample_dir() + "/node1/xtrn.dat"))[xtrn_expiry_line(2) - 1]);
}

TEST(SampleTree, HostFilesHoldTheNodesAndUsers) {
  std::string dab = read_file(sample_dir() + "/ctrl/node.dab");
  ASSERT_EQ(75u, dab.size());
  // Fields left out are zero, so all 75 bytes are compared, the unused ones included.
  EXPECT_EQ(
      node_file_bytes({
          {.status = 3, .action = 0, .user = 1},  // sysop, main menu
          {.status = 3, .action = 8, .user = 2, .connect_rate = 28800, .aux = 1},  // program 1
          {.status = 0},                                                           // waiting
          {.status = 4, .action = 1, .user = 4, .connect_rate = 14400},            // hidden
          {.status = 5},                                                           // offline
      }),
      dab);
  // The empty third name is a deleted user that still takes up a record. Dropping it would move
  // MARY SMITH from user 4 to user 3, and node 4 above refers to user 4.
  EXPECT_BYTES_EQ(name_file_bytes({"THE SYSOP", "JOHN DOE", "", "MARY SMITH"}),
                  read_file(sample_dir() + "/data/user/name.dat"));
}

TEST(SampleTree, DoorFilesHaveTheirLineCounts) {
  std::string door = sample_dir() + "/door/";
  std::string cfg = read_file(door + "TOLLDOOR.CFG");
  EXPECT_EQ(9u, split_lines(cfg).size());
  int dos_line_ends = 0;  // as the door's own settings editor writes them
  for (std::size_t at = 0; (at = cfg.find("\r\r\n", at)) != std::string::npos; at += 3)
    ++dos_line_ends;
  // Nine lines and nine CR CR LF ends together mean that no line ends any other way.
  EXPECT_EQ(9, dos_line_ends);
  EXPECT_EQ(7u, split_lines(read_file(door + "TABSTEXT.DAT")).size());
  for (const char* list : {"1000zuzi.dat", "2500zuzi.dat"}) {
    SCOPED_TRACE(list);
    std::string bytes = read_file(door + list);
    auto codes = split_lines(bytes);
    EXPECT_EQ(20u, codes.size());
    // 20 x 9 = 180 bytes leaves no room for blank lines or trailing bytes that splitting might
    // hide.
    EXPECT_EQ(20u * 9, bytes.size());  // seven characters and CR LF each
    for (const auto& c : codes) {
      EXPECT_EQ(7u, c.size()) << c;
      EXPECT_EQ(std::string::npos, c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
          << c;
    }
  }
  for (const char* levels : {"1000zuzi.cfg", "2500zuzi.cfg"}) {
    SCOPED_TRACE(levels);
    auto lines = split_lines(read_file(door + levels));
    // Stops here on an empty file, because the next check reads the first line.
    ASSERT_FALSE(lines.empty());
    // The first line holds a count, and 12 lines follow for each one counted, so a count of 2
    // needs 25 lines. stoul throws if that line does not start with a number.
    EXPECT_EQ(1 + 12 * std::stoul(lines[0]), lines.size());
    // The 2 allows for the line end, so the text itself may be at most 78 characters.
    for (const auto& l : lines) EXPECT_LE(l.size() + 2, 80u) << l;
  }
}

}  // namespace
}  // namespace support
