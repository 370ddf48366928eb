// tolldoor-codes from the outside: the real program on scratch copies of
// the sample tree, each command's standard output, standard error, exit
// code and the files it leaves, and the usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;
using namespace std::chrono_literals;

// Sets up a run of the tool in the tree's door directory without starting it. The arguments follow
// the program's path one by one, with no shell between, so "AB 1234" arrives as a single argument.
// A test that needs another working directory changes `cwd` in the result before it calls
// run_program.
process_options tool_options(const scratch_tree& tree, std::vector<std::string> args) {
  process_options options;
  options.argv = {codes_path()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = tree.door_dir();
  options.mode = io_mode::pipes;
  return options;
}

const char* const SAMPLE_10_HEAD = "86U5ZLB\r\nXVSXVCX\r\n";  // the sample $10 list's first codes

// One row of run_cases. `out` and `err` are compared whole, so leaving one out is an expectation
// too: nothing may be printed on that stream. Fields that a row names must come in the order of
// declaration, as designated initialisers require.
struct tool_case {
  const char* name;
  // Runs on the new tree before the first snapshot, so its changes do not count as the tool's.
  // Null leaves the sample tree as it is.
  std::function<void(const scratch_tree&)> prepare = nullptr;
  std::vector<std::string> args;
  int exit_code;
  std::string out = "";
  std::string err = "";
  // Files (door directory) and the bytes they must hold afterwards; "" with
  // gone = true: the file must be missing.
  struct file_check {
    std::string name;
    std::string bytes;
    bool gone = false;
  };
  // Left empty in a row with an exit code other than 0, it makes run_cases compare the whole tree
  // instead. A row that exits with 0 is checked for the files listed here and no others.
  std::vector<file_check> files = {};
};

// The bytes go in as given, so a row decides on the line ends itself, down to a last line that has
// none.
void write_door_file(const scratch_tree& tree, const std::string& name, std::string_view bytes) {
  write_file(tree.door_dir() + "/" + name, bytes);
}

// A directory in the place of a file makes opening that name for writing fail with "Is a
// directory", even for root. Rows use it for a lock file, a backup and the revenue log.
void make_door_dir(const scratch_tree& tree, const std::string& name) {
  std::filesystem::create_directory(tree.door_dir() + "/" + name);
}

// A file that exists but cannot be opened, whoever runs the tests (root
// reads any file whatever its mode): a symbolic link to itself.
void make_unopenable(const scratch_tree& tree, const std::string& name) {
  // The name must be free, because create_symlink does not replace an existing file.
  remove_file(tree.door_dir() + "/" + name);
  // The target is the bare name, which is resolved from the link's own directory and so leads back
  // to the link. Opening it fails with ELOOP, the "Too many levels of symbolic links" of the
  // expected messages.
  std::filesystem::create_symlink(name, tree.door_dir() + "/" + name);
}

// Gives each row a tree of its own, prepares it, runs the tool once and compares exit code, both
// streams and then the files. The checks are EXPECTs, so a row that fails does not keep the later
// rows from running.
void run_cases(const std::vector<tool_case>& cases) {
  for (const tool_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_tree tree = make_scratch_tree();
    if (c.prepare) c.prepare(tree);
    // Taken after `prepare`, so that a difference found below was made by the tool.
    auto before = snapshot_dir(tree.root());
    run_result run = run_program(tool_options(tree, c.args));
    EXPECT_EQ(exited_with(c.exit_code), run.status);
    EXPECT_BYTES_EQ(c.out, run.out);
    EXPECT_BYTES_EQ(c.err, run.err);
    // A row that fails but lists files, such as an import that succeeds in part, expects changes
    // and is left out of this comparison.
    if (c.exit_code != 0 && c.files.empty()) {
      // Refused: nothing changed, apart from a lock file made on the way.
      auto after = snapshot_dir(tree.root());
      // The snapshot's keys are paths from the tree's root. The lock files are taken out of both
      // snapshots, since a row may have put something under such a name itself, as the one with a
      // directory named 1000zuzi.lck does.
      after.erase("door/1000zuzi.lck");
      after.erase("door/2500zuzi.lck");
      before.erase("door/1000zuzi.lck");
      before.erase("door/2500zuzi.lck");
      EXPECT_EQ(before, after);
    }
    for (const tool_case::file_check& f : c.files) {
      std::string path = tree.door_dir() + "/" + f.name;
      // `bytes` is not looked at for a file that must be gone; import rows use this to see that
      // the ID file was deleted.
      if (f.gone) {
        EXPECT_FALSE(std::filesystem::exists(path)) << f.name;
      } else {
        EXPECT_BYTES_EQ(f.bytes, read_file(path)) << f.name;
      }
    }
  }
}

TEST(CodesTool, CommandsPrintTheirFactsAndChangeTheLists) {
  // Read from the sample itself and not from a scratch tree, so the expected bytes cannot be
  // touched by a run of the tool.
  std::string sample_10 = read_file(sample_dir() + "/door/1000zuzi.dat");
  std::string sample_25 = read_file(sample_dir() + "/door/2500zuzi.dat");
  std::string lines_25;  // the $25 list as `list` prints it
  // `list` prints its lines with LF alone, so the file's own line ends are replaced here.
  for (const std::string& line : split_lines(sample_25)) lines_25 += line + "\n";
  run_cases({
      {.name = "count both lists", .args = {"count"}, .exit_code = 0, .out = "10 20\n25 20\n"},
      {.name = "count one list",
       .args = {"count", "--price", "25"},
       .exit_code = 0,
       .out = "25 20\n"},
      {.name = "count missing lists, blank lines and a Ctrl-Z",
       .prepare =
           [](const scratch_tree& t) {
             // A list that is not there counts as 0 codes and is no failure: the row expects "10
             // 0" and exit code 0.
             remove_file(t.door_dir() + "/1000zuzi.dat");
             // The count is 3: AAAAAAA, the blank line and BBBBBBB. CR CR LF ends one line, not
             // two, and CCCCCCC lies behind the Ctrl-Z, where reading stops. The literal is split
             // because C is a hex digit and would become part of the \x1a escape.
             write_door_file(t, "2500zuzi.dat",
                             "AAAAAAA\r\n\r\nBBBBBBB\r\r\n\x1a"
                             "CCCCCCC\r\n");
           },
       .args = {"count"},
       .exit_code = 0,
       .out = "10 0\n25 3\n"},
      {.name = "list as the door reads it",
       .args = {"list", "-p", "25"},
       .exit_code = 0,
       .out = lines_25},
      {.name = "list stops at a Ctrl-Z, drops CRs, keeps a last line without its end",
       .prepare =
           [](const scratch_tree& t) {
             // Expected are AAAAAAA without its two CRs, the blank line as a blank line, and
             // BBBBBBB, which the Ctrl-Z cuts off before a line end and which is still printed
             // with one. CCCCCCC comes after the mark and is not printed.
             write_door_file(t, "1000zuzi.dat",
                             "AAAAAAA\r\r\n\r\nBBBBBBB\x1a"
                             "CCCCCCC\r\n");
           },
       .args = {"list", "--price=10"},
       .exit_code = 0,
       .out = "AAAAAAA\n\nBBBBBBB\n"},
      {.name = "add puts the code first and keeps the old list as the backup",
       .args = {"add", "--price", "10", "NEW0001"},
       .exit_code = 0,
       .out = "added NEW0001\n",
       .files = {{"1000zuzi.dat", "NEW0001\r\r\n" + sample_10}, {"1000zuzi.!!!", sample_10}}},
      {.name = "import appends each file on lines of its own and deletes it",
       .prepare =
           [](const scratch_tree& t) {
             // The import must end this last line before it appends, or OLD0002 and IMP0001 would
             // run together into one line of fourteen characters.
             write_door_file(t, "2500zuzi.dat", "OLD0001\r\nOLD0002");  // no line end
             // The second line ends in LF alone; the list must hold it with CR LF afterwards.
             write_door_file(t, "SID10001.TAB", "IMP0001\r\nIMP0002\n");
             // Without a line end here, IMP0003 is also expected at the end of the list without
             // one: the import ends an open line when it has something to append, not before.
             write_door_file(t, "SID10002.TAB", "IMP0003");
           },
       .args = {"import", "--price", "25", "SID10001.TAB", "SID10002.TAB"},
       .exit_code = 0,
       .out = "imported SID10001.TAB: 2 codes, 0 lines not 7-character codes, 0 codes already "
              "in a list\nimported SID10002.TAB: 1 code, 0 lines not 7-character codes, 0 codes "
              "already in a list\n",
       .files = {{"2500zuzi.dat", "OLD0001\r\nOLD0002\r\nIMP0001\r\nIMP0002\r\nIMP0003"},
                 {"SID10001.TAB", "", true},
                 {"SID10002.TAB", "", true}}},
      {.name = "totals before the first sale: no revenue log yet",
       .args = {"totals"},
       .exit_code = 0,
       .out = "sales 0\nmoney 0.00\n"},
      {.name = "import counts the codes, the other lines and the codes listed already",
       .prepare =
           [](const scratch_tree& t) {
             // Puts ABC2500 into the $25 list while the import goes to the $10 list, so the code
             // is found as listed already just when both lists are searched. The other such code
             // is 86u5zlb, which the sample $10 list holds in capitals. Both are counted and still
             // imported.
             write_door_file(t, "2500zuzi.dat", "ABC2500\r\n");
             // Three codes (one in this list, one in the other), a blank line, a
             // short and a long one; every line goes in, as keys @ and # import.
             write_door_file(t, "SID1.TAB",
                             "IMP0001\r\n\r\nSHORT\r\n86u5zlb\nTOOLONG99\r\nABC2500");
           },
       .args = {"import", "-p", "10", "SID1.TAB"},
       .exit_code = 0,
       .out = "imported SID1.TAB: 3 codes, 3 lines not 7-character codes, 2 codes already in a "
              "list\n",
       .files = {{"SID1.TAB", "", true}}},
      {.name = "totals of the revenue log named in the settings",
       .prepare =
           [](const scratch_tree& t) {
             // The money is the sum of the last column, 7.50 + 18.75 = 26.25, and not of the
             // prices, which would be 35.00. The lines end in CR CR LF, and the zero in front of
             // 07.50 must not disturb the reading.
             write_door_file(t, "tolldoor.log",
                             "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  "
                             "$07.50\r\r\n"
                             "03-16-1994 09:30 #0013 JANE ROE                  XYZ9876  1  $25.00  "
                             "$18.75\r\r\n");
           },
       .args = {"totals"},
       .exit_code = 0,
       .out = "sales 2\nmoney 26.25\n"},
      {.name = "totals of an empty log",
       .prepare = [](const scratch_tree& t) { write_door_file(t, "tolldoor.log", ""); },
       .args = {"totals"},
       .exit_code = 0,
       .out = "sales 0\nmoney 0.00\n"},
      // Sales of 1994, long before any clock the tests run at: no sale in
      // the last 30 days. The sample lists hold 20 codes each.
      {.name = "report of the revenue log named in the settings, and the lists",
       .prepare =
           [](const scratch_tree& t) {
             // The second line has no date and price, so it is counted as skipped. The third has
             // no # number and still counts as a sale of $25 in May. April has no sale, yet the
             // report must print its two rows with zeros, so that the months follow without a gap.
             // With no sale in the last 30 days, the column runs_out stays empty.
             write_door_file(t, "tolldoor.log",
                             "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  "
                             "$07.50\r\r\n"
                             "garbled\r\r\n"
                             "05-16-1994 09:30 JANE ROE                  XYZ9876  1  $25.00  "
                             "$18.75\r\r\n");
           },
       .args = {"report", "--csv", "--since=1994-03-01", "--by", "month"},
       .exit_code = 0,
       .out = "period,price,sales,money\n1994-03,10,1,7.50\n1994-03,25,0,0.00\n"
              "1994-04,10,0,0.00\n1994-04,25,0,0.00\n1994-05,10,0,0.00\n1994-05,25,1,18.75\n"
              "\nprice,codes_left,sales_last_30_days,runs_out\n10,20,0,\n25,20,0,\n"
              "\nskipped_lines,skipped_money\n1,0.00\n"},
      {.name = "report before the first sale: no revenue log yet",
       .args = {"report", "--ascii"},
       .exit_code = 0,
       .out = "period     price   sales        money\n(no sales)\n\n"
              "price codes left sales last 30 days  runs out\n"
              "$10           20                  0  no sales in 30 days\n"
              "$25           20                  0  no sales in 30 days\n\n"
              "skipped lines: 0 (no date and price of a sale; money in them 0.00)\n"},
  });
}

// Apart from the tree, which run_cases compares, the rows fix the wording: the message begins with
// the program's name, then names the file, code or directory at fault and gives the reason.
TEST(CodesTool, FailuresNameTheFileAndTheReasonAndChangeNothing) {
  const std::string P = "tolldoor-codes: ";
  // A row can expect output and an error together. When `count` cannot read one list or open its
  // lock, it still prints the other list's line and then exits with 1. The row with 1000ZUZI.DAT
  // uses capitals for a file the sample keeps in small letters: the door's own lists are
  // recognised in either case.
  run_cases({
      {.name = "import of a missing ID file",
       .args = {"import", "-p", "10", "NOPE.TAB"},
       .exit_code = 1,
       .err = P + "NOPE.TAB: No such file or directory; not imported\n"},
      {.name = "import of the door's own list",
       .args = {"import", "-p", "25", "1000ZUZI.DAT"},
       .exit_code = 1,
       .err = P + "1000ZUZI.DAT: one of the door's own list files, never an ID file; "
                  "not imported\n"},
      {.name = "import into a list holding a Ctrl-Z",
       .prepare =
           [](const scratch_tree& t) {
             // Codes appended to this list would land behind the Ctrl-Z, where no reader would
             // find them, so the import is refused and the ID file stays.
             write_door_file(t, "1000zuzi.dat", "AAAAAAA\r\n\x1a");
             write_door_file(t, "SID1.TAB", "IMP0001\r\n");
           },
       .args = {"import", "-p", "10", "SID1.TAB"},
       .exit_code = 1,
       .err = P + "SID1.TAB: not imported: 1000zuzi.dat holds a Ctrl-Z (an end mark, after "
                  "which no reader looks); remove it first\n"},
      {.name = "import of an ID file with a code after a Ctrl-Z",
       .prepare =
           [](const scratch_tree& t) {
             write_door_file(t, "SID1.TAB", "IMP0001\r\n\x1aIMP0002\r\n");
           },
       .args = {"import", "-p", "10", "SID1.TAB"},
       .exit_code = 1,
       .err = P + "SID1.TAB: not imported, kept: it holds text after a Ctrl-Z (an end mark, "
                  "after which no reader looks); remove the Ctrl-Z first\n"},
      {.name = "import when the new list cannot be written",
       .prepare =
           [](const scratch_tree& t) {
             // A change to the list keeps the old one under this name, and the directory in its
             // place makes that step fail. The list must then still hold its old bytes and the ID
             // file must still be there, which the comparison of the trees in run_cases shows.
             make_door_dir(t, "1000zuzi.!!!");  // the backup cannot be made
             write_door_file(t, "SID1.TAB", "IMP0001\r\n");
           },
       .args = {"import", "-p", "10", "SID1.TAB"},
       .exit_code = 1,
       .err = P + "SID1.TAB: not imported: 1000zuzi.dat could not be rewritten: Is a directory\n"},
      {.name = "add of a code with a blank",
       .args = {"add", "-p", "10", "AB 1234"},
       .exit_code = 1,
       .err = P + "\"AB 1234\" is no code: a code is seven characters without blanks; nothing "
                  "was added\n"},
      {.name = "add of a six-character code",
       .args = {"add", "-p", "10", "ABC123"},
       .exit_code = 1,
       .err = P + "\"ABC123\" is no code: a code is seven characters without blanks; nothing "
                  "was added\n"},
      {.name = "add to a list that cannot be read",
       .prepare = [](const scratch_tree& t) { make_unopenable(t, "2500zuzi.dat"); },
       .args = {"add", "-p", "25", "NEW0001"},
       .exit_code = 1,
       .err = P + "2500zuzi.dat: Too many levels of symbolic links; nothing was added\n"},
      {.name = "count when a lock file cannot be opened",
       .prepare = [](const scratch_tree& t) { make_door_dir(t, "1000zuzi.lck"); },
       .args = {"count"},
       .exit_code = 1,
       .out = "25 20\n",
       .err = P + "1000zuzi.lck: Is a directory\n"},
      {.name = "list of a list that cannot be read",
       .prepare = [](const scratch_tree& t) { make_unopenable(t, "1000zuzi.dat"); },
       .args = {"list", "-p", "10"},
       .exit_code = 1,
       .err = P + "1000zuzi.dat: Too many levels of symbolic links\n"},
      {.name = "count of a list that cannot be read",
       .prepare = [](const scratch_tree& t) { make_unopenable(t, "2500zuzi.dat"); },
       .args = {"count"},
       .exit_code = 1,
       .out = "10 20\n",
       .err = P + "2500zuzi.dat: Too many levels of symbolic links\n"},
      {.name = "import of an ID file that cannot be read",
       .prepare = [](const scratch_tree& t) { make_unopenable(t, "SID1.TAB"); },
       .args = {"import", "-p", "10", "SID1.TAB"},
       .exit_code = 1,
       .err = P + "SID1.TAB: Too many levels of symbolic links; not imported\n"},
      {.name = "import of an ID file that is a device, which is no file to read or delete",
       .prepare =
           [](const scratch_tree& t) {
             // A link to it, so that without the refusal only the link would go.
             std::filesystem::create_symlink("/dev/null", t.door_dir() + "/SID1.TAB");
           },
       .args = {"import", "-p", "10", "SID1.TAB"},
       .exit_code = 1,
       .err = P + "SID1.TAB: No such device or address; not imported\n"},
      {.name = "totals with settings that cannot be read",
       .prepare = [](const scratch_tree& t) { make_unopenable(t, "TOLLDOOR.CFG"); },
       .args = {"totals"},
       .exit_code = 1,
       .err = P + "TOLLDOOR.CFG: Too many levels of symbolic links\n"},
      {.name = "totals with a directory in the revenue log's place",
       .prepare = [](const scratch_tree& t) { make_door_dir(t, "tolldoor.log"); },
       .args = {"totals"},
       .exit_code = 1,
       .err = P + "tolldoor.log: Is a directory\n"},
      {.name = "report with a directory in the revenue log's place",
       .prepare = [](const scratch_tree& t) { make_door_dir(t, "tolldoor.log"); },
       .args = {"report"},
       .exit_code = 1,
       .err = P + "tolldoor.log: Is a directory\n"},
      {.name = "add of a code the list holds already, in another letter case",
       .args = {"add", "-p", "10", "86u5zlb"},
       .exit_code = 1,
       .err = P + "86u5zlb: in 1000zuzi.dat already; nothing was added\n"},
      {.name = "a door directory that is not there",
       .args = {"-C", "../nowhere", "count"},
       .exit_code = 1,
       .err = P + "../nowhere: No such file or directory\n"},
  });
}

// In a directory without TOLLDOOR.CFG nothing is made or changed: no empty
// list, no lock file, and the ID file is neither imported nor deleted.
TEST(CodesTool, ADirectoryThatIsNotTheDoorsIsRefused) {
  // The commands cover both kinds: `import` and `add` would write to a list, `count` and `totals`
  // just read.
  for (const char* command : {"import", "add", "count", "totals"}) {
    SCOPED_TRACE(command);
    scratch_tree tree = make_scratch_tree();
    // Lies inside the scratch tree, so that the snapshots of the tree's root cover this directory
    // as well.
    std::string elsewhere = tree.root() + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    write_file(elsewhere + "/SID1.TAB", "IMP0001\r\n");
    std::vector<std::string> args = {command};
    // These two commands get complete arguments, as without them the run would end as a usage
    // error with exit code 2 before the directory matters.
    if (std::string(command) == "import") args = {"import", "-p", "10", "SID1.TAB"};
    if (std::string(command) == "add") args = {"add", "-p", "10", "ADD0001"};
    process_options options = tool_options(tree, args);
    // tool_options chose the door's directory; the run has to start in the other one.
    options.cwd = elsewhere;
    auto before = snapshot_dir(tree.root());
    run_result run = run_program(options);
    EXPECT_EQ(exited_with(1), run.status);
    // The message is expected to show the full, resolved path of the directory, hence canonical().
    EXPECT_BYTES_EQ("tolldoor-codes: " + std::filesystem::canonical(elsewhere).string() +
                        ": no TOLLDOOR.CFG here, so not the door's directory; run the command "
                        "there or name it with -C DIR\n",
                    run.err);
    // Compared without the allowance that run_cases makes for lock files: here even an empty lock
    // file would be a failure.
    EXPECT_EQ(before, snapshot_dir(tree.root()));
  }
}

// The row lists files, so run_cases compares those and not the whole tree, although the exit code
// is 1.
TEST(CodesTool, SeveralIdFilesEachWholeOrNotAtAll) {
  // The good files are imported and deleted; the failed one is reported and
  // kept; exit 1.
  run_cases({
      {.name = "one of three missing",
       .prepare =
           [](const scratch_tree& t) {
             // A list of one line replaces the sample's, which lets the row spell out the bytes
             // the list must hold afterwards.
             write_door_file(t, "1000zuzi.dat", "OLD0001\r\n");
             // B.TAB is not made. It stands between the two good files in the arguments, so C.TAB
             // shows that the import goes on after a failure.
             write_door_file(t, "A.TAB", "IMP0001\r\n");
             write_door_file(t, "C.TAB", "IMP0002\r\n");
           },
       .args = {"import", "-p", "10", "A.TAB", "B.TAB", "C.TAB"},
       .exit_code = 1,
       .out = "imported A.TAB: 1 code, 0 lines not 7-character codes, 0 codes already in a "
              "list\nimported C.TAB: 1 code, 0 lines not 7-character codes, 0 codes already in "
              "a list\n",
       .err = "tolldoor-codes: B.TAB: No such file or directory; not imported\n",
       .files = {{"1000zuzi.dat", "OLD0001\r\nIMP0001\r\nIMP0002\r\n"},
                 {"A.TAB", "", true},
                 {"C.TAB", "", true}}},
  });
}

// Exit code 2 means that the command line was wrong, against 1 for a command that was understood
// and failed.
TEST(CodesTool, UsageErrorsExit2) {
  // Follows the message in all these cases, so a change to the usage text is made here once.
  const std::string TRY =
      "Usage: tolldoor-codes [-C DIR] COMMAND [--price 10|25] [ARGUMENT...]\n"
      "       tolldoor-codes --help | --version\n"
      "Try 'tolldoor-codes --help'.\n";
  const std::string P = "tolldoor-codes: ";
  struct usage_case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first row runs the program without arguments. 2026-02-30 has the right form but is no day
  // of the calendar, so the form alone is not enough. In the row with both dates, each is valid by
  // itself and their order is the error.
  const usage_case cases[] = {
      {{}, P + "no command given\n" + TRY},
      {{"frob"}, P + "unknown command frob\n" + TRY},
      {{"count", "--all"}, P + "unknown option --all\n" + TRY},
      {{"import", "SID1.TAB"}, P + "import needs --price 10 or --price 25\n" + TRY},
      {{"add", "NEW0001"}, P + "add needs --price 10 or --price 25\n" + TRY},
      {{"list"}, P + "list needs --price 10 or --price 25\n" + TRY},
      {{"list", "--price", "30"}, P + "the price is 10 or 25, not \"30\"\n" + TRY},
      {{"list", "--price"}, P + "--price needs a value\n" + TRY},
      {{"import", "--price", "10"}, P + "import needs the ID files\n" + TRY},
      {{"add", "-p", "10", "NEW0001", "NEW0002"}, P + "add needs one code\n" + TRY},
      {{"add", "-p", "10"}, P + "add needs one code\n" + TRY},  // too few, as too many
      {{"list", "-p", "25", "extra"}, P + "list takes no extra\n" + TRY},
      {{"count", "extra"}, P + "count takes no extra\n" + TRY},
      {{"totals", "-p", "10"}, P + "totals takes no --price\n" + TRY},
      {{"check", "-p10"}, P + "check takes no --price\n" + TRY},
      {{"report", "-p", "10"}, P + "report takes no --price\n" + TRY},
      {{"report", "extra"}, P + "report takes no extra\n" + TRY},
      {{"report", "--by", "year"}, P + "--by takes month, week or day, not \"year\"\n" + TRY},
      {{"report", "--by"}, P + "--by needs a value\n" + TRY},
      {{"report", "--since", "2026-02-30"},
       P + "--since takes a date YYYY-MM-DD, not \"2026-02-30\"\n" + TRY},
      {{"report", "--since=2026-02-01", "--until=2026-01-31"},
       P + "--since is after --until\n" + TRY},
      {{"report", "--csv", "--json"}, P + "give one of --ascii, --csv and --json\n" + TRY},
      {{"report", "--all"}, P + "unknown option --all\n" + TRY},
  };
  for (const usage_case& c : cases) {
    // Joins the arguments for the trace, since these rows have no name to tell them apart.
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("tolldoor-codes" + shown);
    scratch_tree tree = make_scratch_tree();
    auto before = snapshot_dir(tree.root());
    run_result run = run_program(tool_options(tree, c.args));
    EXPECT_EQ(exited_with(2), run.status);
    EXPECT_EQ("", run.out);
    EXPECT_BYTES_EQ(c.err, run.err);
    // No lock file is allowed for here, so the arguments must be refused before the tool makes
    // one.
    EXPECT_EQ(before, snapshot_dir(tree.root()));
  }
}

// Every option with a value in each of the forms getopt takes: -p10,
// -p 10, --price=10, --price 10 (before, -p10 was "unknown option"), the
// same for the directory, and a value that begins with '-'.
TEST(CodesTool, OptionValuesInEveryFormGetoptTakes) {
  // The forms all ask for the same thing, the count of the $10 list, so one expected output serves
  // for them all.
  const std::vector<std::vector<std::string>> forms = {
      {"count", "-p10"},
      {"count", "-p", "10"},
      {"count", "--price=10"},
      {"count", "--price", "10"},
      {"-Cdoor", "count", "-p10"},
      {"-C", "door", "count", "-p", "10"},
      {"--dir=door", "count", "--price=10"},
      {"--dir", "door", "--price", "10", "count"},  // options after the command as well
  };
  for (const std::vector<std::string>& args : forms) {
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    SCOPED_TRACE("tolldoor-codes" + shown);
    scratch_tree tree = make_scratch_tree();
    process_options options = tool_options(tree, args);
    // Forms that begin with the directory option name it as "door", which is found from the tree's
    // root. The others give no directory and stay in the door's directory that tool_options set.
    if (args[0].find("-C") == 0 || args[0].find("--dir") == 0) options.cwd = tree.root();
    run_result run = run_program(options);
    EXPECT_EQ(exited_with(0), run.status) << run.err;
    // Without a price `count` prints a line for both lists, so this single line also shows that
    // the value 10 was understood.
    EXPECT_EQ("10 20\n", run.out);
  }
  // The value is the next argument whatever it begins with: a directory
  // named "-x" is looked for, not taken for an option.
  scratch_tree tree = make_scratch_tree();
  run_result run = run_program(tool_options(tree, {"-C", "-x", "count"}));
  // Exit code 1 and not 2: the command line was accepted, and it was the directory that could not
  // be found.
  EXPECT_EQ(exited_with(1), run.status);
  EXPECT_EQ("tolldoor-codes: -x: No such file or directory\n", run.err);
}

TEST(CodesTool, WaitsForTheListsLockAndSaysSo) {
  // Another program holds the $10 list's lock for a second: the tool waits,
  // tells so on standard error, then adds the code.
  scratch_tree tree = make_scratch_tree();
  std::string lock_path = tree.door_dir() + "/1000zuzi.lck";
  // O_CLOEXEC keeps the descriptor from the program started below. The lock belongs to the open
  // file description, so an inherited copy would hold it even after the close in the thread.
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Zeroed, so the lock starts at offset 0 with length 0, which means to the end of the file
  // however long it grows. Locks of this kind also need l_pid to be 0.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK does not wait: if the lock could not be had at once, the test would stop here,
  // before the thread is started.
  ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &lock));
  // A thread of its own has to let go of the lock, because this one is blocked in run_program
  // until the tool ends. Closing the one descriptor releases it. From here to the join there must
  // be no ASSERT: returning with the thread unjoined would end the whole test program.
  std::thread release([fd] {
    std::this_thread::sleep_for(1500ms);
    close(fd);
  });
  auto start = std::chrono::steady_clock::now();
  run_result run = run_program(tool_options(tree, {"add", "-p", "10", "NEW0001"}), {},
                               milliseconds{20000});
  auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_EQ(exited_with(0), run.status);
  EXPECT_EQ("added NEW0001\n", run.out);
  EXPECT_EQ("\nOne moment, the $10 code list is in use...\n", run.err);
  // The lock is held for 1500 ms from the start of the thread. The lower bound of 1000 ms leaves
  // room for the time the tool needs to start and to reach the lock.
  EXPECT_GE(waited, 1000ms) << "the lock was not waited for";
  // Position 0 means that the new code is the first line of the list, ended by CR CR LF, with the
  // sample's first code right behind it.
  EXPECT_EQ(0u, read_file(tree.door_dir() + "/1000zuzi.dat").find("NEW0001\r\r\n86U5ZLB"));
}

}  // namespace
