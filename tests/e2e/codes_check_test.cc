// tolldoor-codes check from the outside: the sample tree passes, and each
// tree broken in one way gets the one line that names the fault and its fix,
// the count and exit code 1, with no file changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using namespace support;
namespace fs = std::filesystem;

// The user a row runs the check as, when the tests run as root (who may
// write any file): the tree is given to this user first.
constexpr uid_t OTHER_USER = 65534;

// A row leaves out the fields whose defaults suit it; those it names must come in the order of
// declaration, as designated initialisers require. An empty `lines` means the check must print
// "ok" and exit 0. Otherwise the size of `lines` is also the count the check must print, and the
// exit code must be 1.
struct check_case {
  const char* name;
  // Called after the tree was given to OTHER_USER and before the first snapshot, so what it
  // creates belongs to the user of the test and its changes are not taken for the check's. Null
  // leaves the sample tree as it is.
  std::function<void(const scratch_tree&)> break_tree = nullptr;
  // Relative paths here count from the door's directory, which is the working directory of the
  // run; hence "../node1/".
  std::vector<std::string> args = {};  // after "check"
  // The lines the check must print before the count; {root} stands for the
  // tree's full path, {uid} for the user the check runs as.
  std::vector<std::string> lines = {};
  // Mode bits do not stop root from writing, so a row about a write permission would find no fault
  // under root itself. Without root the row cannot change user and is skipped, which does not fail
  // the test.
  bool as_other_user = false;  // run as OTHER_USER: only when the tests run as root
};

// The bytes go in as given, with no line end added or changed, so a row can set up bare CRs, a
// Ctrl-Z or a last line without its end.
void write_door_file(const scratch_tree& t, const std::string& name, std::string_view bytes) {
  write_file(t.door_dir() + "/" + name, bytes);
}

// Rewrites a text file line by line (each line then ending CR LF).
void edit_lines(const std::string& path,
                const std::function<void(std::vector<std::string>&)>& edit) {
  // Line ends are put back below, so `edit` deals with the text of the lines alone and must not
  // add ends itself.
  std::vector<std::string> lines = split_lines(read_file(path));
  edit(lines);
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  write_file(path, bytes);
}

// Line `at` (from 1) replaced by `text`.
void replace_line(const std::string& path, size_t at, const std::string& text) {
  // `at` must lie between 1 and the number of lines: nothing checks it, and 0 would wrap to a huge
  // index.
  edit_lines(path, [&](std::vector<std::string>& lines) { lines[at - 1] = text; });
}

// Only the first `count` lines kept.
void keep_lines(const std::string& path, size_t count) {
  // resize also grows: a `count` above the number of lines would add blank lines instead of
  // cutting, so callers pass fewer lines than the file holds.
  edit_lines(path, [&](std::vector<std::string>& lines) { lines.resize(count); });
}

// Cuts by bytes and adds no line end, which suits the binary NODE.DAB with its records of 15
// bytes: 15 leaves one record, 45 leaves three. A number past the file's size leaves the content
// whole.
void cut_file(const std::string& path, size_t bytes) {
  write_file(path, read_file(path).substr(0, bytes));
}

// Replaces each occurrence of `name`, searching again from the start after a replacement. `value`
// must therefore not contain `name`, or the loop would not end. `text` is a copy, so the row's own
// line keeps its placeholders.
std::string substituted(std::string text, std::string_view name, const std::string& value) {
  for (size_t at; (at = text.find(name)) != std::string::npos;)
    text.replace(at, name.size(), value);
  return text;
}

// Runs the rows one after the other: make a tree, hand it over if asked, break it, take a
// snapshot, run the check, then compare exit code, both streams and the tree. An ASSERT that fails
// in this function returns from it, so the rows after it do not run; one inside a row's break_tree
// leaves just that lambda, and the row goes on.
void run_check_cases(const std::vector<check_case>& cases) {
  const bool root = geteuid() == 0;
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    // This stands before the tree is made, because chown to another user and setpriv below both
    // need root.
    if (c.as_other_user && !root) {
      std::printf("skipped \"%s\": only root can run the check as another user\n", c.name);
      continue;
    }
    // A new tree for each row, so that one row's damage cannot show up in the next row's findings.
    scratch_tree tree = make_scratch_tree();
    process_options options;
    options.argv = {codes_path(), "check"};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.cwd = tree.door_dir();
    // Standard output and standard error are compared apart below, so they must not arrive mixed.
    options.mode = io_mode::pipes;
    // Stands for {uid} in the expected lines; replaced below when the check runs as OTHER_USER.
    std::string user = std::to_string(geteuid());
    if (c.as_other_user) {
      // Lets the other user enter the tree: the owner gets full access after the chown below, and
      // others may read and pass through.
      ASSERT_EQ(0, chmod(tree.root().c_str(), 0755));
      fs::path own = tree.root();
      // The root directory needs its own chown, as the iterator below yields what is in a
      // directory and not the directory itself. lchown there changes a symbolic link itself, not
      // the file it points to.
      ASSERT_EQ(0, chown(own.c_str(), OTHER_USER, OTHER_USER));
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(own))
        ASSERT_EQ(0, lchown(e.path().c_str(), OTHER_USER, OTHER_USER));
      user = std::to_string(OTHER_USER);
      // Put in front of the program's path, so that setpriv starts first, drops to the other user
      // and group, and then runs the check with its arguments unchanged. Clearing the
      // supplementary groups keeps root's groups from granting a write that the row expects to be
      // refused.
      options.argv.insert(options.argv.begin(),
                          {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"});
    }
    // Comes after the change of owner on purpose: a file made here stays with root, which the lock
    // file row depends on. The chmod rows still work, since root may change the mode of another
    // user's file.
    if (c.break_tree) c.break_tree(tree);
    // Taken after the damage, so that a difference at the end can come from the check alone.
    auto before = snapshot_dir(tree.root());
    run_result run = run_program(options);
    // The check is expected to print the resolved path, so symbolic links on the way to the
    // scratch directory are resolved here too.
    const std::string full = fs::canonical(tree.root()).string();
    std::string expected;
    // The lines are joined in the row's order and compared as one text, so a finding too many, too
    // few or in another place fails the row.
    for (const std::string& line : c.lines)
      expected += substituted(substituted(line, "{root}", full), "{uid}", user) + "\n";
    // The last line of the output: "ok" without findings, else the count with its noun, such as "1
    // problem" for one line and "2 problems" for two.
    if (c.lines.empty())
      expected += "ok\n";
    else
      expected += std::to_string(c.lines.size()) +
                  (c.lines.size() == 1 ? " problem\n" : " problems\n");
    EXPECT_EQ(exited_with(c.lines.empty() ? 0 : 1), run.status) << run.err;
    EXPECT_BYTES_EQ(expected, run.out);
    // Findings belong on standard output; standard error stays empty even when the check exits
    // with 1.
    EXPECT_EQ("", run.err);
    EXPECT_EQ(before, snapshot_dir(tree.root())) << "the check changed a file";
  }
}

TEST(CodesCheck, TheSampleTreePasses) {
  // The node directory is given once with and once without the slash at its end; both forms must
  // be accepted.
  run_check_cases({
      {.name = "the door's directory alone", .args = {}, .lines = {}},
      {.name = "with both nodes", .args = {"../node1/", "../node2"}, .lines = {}},
      {.name = "the bad-code log sent to /dev/null",
       .break_tree =
           [](const scratch_tree& t) {
             // The device stands where the settings name a log file. The check must take it
             // without a finding.
             replace_line(t.door_dir() + "/TOLLDOOR.CFG", 7, "/dev/null");
           },
       .lines = {}},
  });
}

// Each tree has one fault; the row's lines are what the check must say of it.
TEST(CodesCheck, EachBrokenTreeGetsTheLineThatNamesItsFault) {
  // Makes a break_tree function that removes one file of the door's directory. The inner lambda
  // keeps just the pointer, so `name` must outlive the rows; the callers pass string literals,
  // which do.
  const auto door_file = [](const char* name) {
    return [name](const scratch_tree& t) { remove_file(t.door_dir() + "/" + name); };
  };
  // A row's lines are the whole output apart from the count. Where one kind of damage leads to two
  // findings, as with CR line ends or node 9, the row must list both in the order they are
  // printed.
  run_check_cases({
      // ---- the door's directory: who may write, and where it lives
      {.name = "a lock file of another owner (root made it)",
       .break_tree =
           [](const scratch_tree& t) {
             std::string lock = t.door_dir() + "/1000zuzi.lck";
             write_file(lock, "");
             // Makes owner and group 0:0 certain, as the expected line prints them. The tree was
             // handed over before this lambda ran, so this file is the one that OTHER_USER does
             // not own.
             if (geteuid() == 0) {
               ASSERT_EQ(0, chown(lock.c_str(), 0, 0));
             }
             // Without a write bit for others, user 65534 can read the lock file but not write it.
             ASSERT_EQ(0, chmod(lock.c_str(), 0444));
           },
       .lines = {"1000zuzi.lck: not writable by user {uid} (owner 0:0); run the check as the user "
                 "the doors run as, and give the file to that user: chown --reference=. "
                 "1000zuzi.lck"},
       .as_other_user = true},
      {.name = "a door directory the doors cannot write",
       .break_tree = [](const scratch_tree& t) { ASSERT_EQ(0, chmod(t.door_dir().c_str(), 0555)); },
       .lines = {"{root}/door: the door's directory is not writable by user {uid}; the doors make "
                 "and rename their files in it: run the check as the doors' user, and give it "
                 "to that user (chown USER: {root}/door)"},
       .as_other_user = true},
      // A shared volume whose clients keep caches is only found on a real
      // FUSE mount: SharedDirectory.DefaultOptionsTheDoorRefusesRatherThanSellFromAnOldCopy
      // checks that line, with the commands to paste, on a GlusterFS volume.
      {.name = "a drop file in the door's directory",
       .break_tree =
           [](const scratch_tree& t) {
             // The copy has a lower-case name while the expected line says XTRN.DAT: the check
             // must find the file in this spelling and report it under its usual name.
             std::filesystem::copy_file(t.node_dir(1) + "/xtrn.dat", t.door_dir() + "/xtrn.dat");
           },
       .lines = {"XTRN.DAT: a drop file in the door's directory: the host's entry writes it to the "
                 "start-up directory, where the door never reads it; set the entry to write the "
                 "drop file to the node directory, and delete this one"}},
      // ---- TOLLDOOR.CFG and TABSTEXT.DAT
      {.name = "no TOLLDOOR.CFG",
       .break_tree = door_file("TOLLDOOR.CFG"),
       .lines = {"TOLLDOOR.CFG: No such file or directory: the door cannot start; copy it from "
                 "the ready door directory (share/tolldoor/door of the install)"}},
      {.name = "TOLLDOOR.CFG cut after line 7",
       .break_tree = [](const scratch_tree& t) { keep_lines(t.door_dir() + "/TOLLDOOR.CFG", 7); },
       .lines = {"TOLLDOOR.CFG: ends after line 7 of the 9 it must hold; add the missing lines "
                 "(tolldoor(1) and the README list them)"}},
      {.name = "TOLLDOOR.CFG line 1 a word",
       .break_tree =
           [](const scratch_tree& t) { replace_line(t.door_dir() + "/TOLLDOOR.CFG", 1, "yes"); },
       .lines = {"TOLLDOOR.CFG line 1: \"yes\" is no number (the door reads 0); write 1 to offer "
                 "the $10 codes, 0 not to"}},
      {.name = "TOLLDOOR.CFG line 4 no percentage",
       .break_tree =
           [](const scratch_tree& t) { replace_line(t.door_dir() + "/TOLLDOOR.CFG", 4, "250"); },
       .lines = {"TOLLDOOR.CFG line 4: \"250\" is no percentage from 0 to 100; write the percent "
                 "the ZUZI service keeps, such as 25"}},
      {.name = "a revenue log in a directory that is not there",
       .break_tree =
           [](const scratch_tree& t) {
             // The directory logs is not made in the tree. The fault is the directory, not the
             // log: the sample tree has no revenue log either, and passes.
             replace_line(t.door_dir() + "/TOLLDOOR.CFG", 5, "logs/tolldoor.log");
           },
       .lines = {"logs/tolldoor.log: cannot be made: its directory logs is missing; make the "
                 "directory, writable by the doors' user, or name another path in TOLLDOOR.CFG"}},
      {.name = "TOLLDOOR.CFG without the revenue log",
       .break_tree =
           [](const scratch_tree& t) { replace_line(t.door_dir() + "/TOLLDOOR.CFG", 5, "\tlog"); },
       .lines = {"TOLLDOOR.CFG line 5: names no revenue log; write the path of the revenue log"}},
      {.name = "the information file missing",
       .break_tree = door_file("tolldoor.nfo"),
       .lines = {"TOLLDOOR.CFG line 6: the information file tolldoor.nfo is missing (menu key I "
                 "shows \"File not Found\"); write it, or name the right file"}},
      {.name = "TABSTEXT.DAT with six texts",
       .break_tree = [](const scratch_tree& t) { keep_lines(t.door_dir() + "/TABSTEXT.DAT", 6); },
       .lines = {"TABSTEXT.DAT: ends after line 6 of the 7 it must hold; add the missing screen "
                 "texts (the README lists them)"}},
      {.name = "TABSTEXT.DAT with a line too long",
       .break_tree =
           [](const scratch_tree& t) {
             replace_line(t.door_dir() + "/TABSTEXT.DAT", 7, std::string(85, 'x'));
           },
       .lines = {"TABSTEXT.DAT line 7: longer than 79 characters: its rest is read as the next "
                 "line; shorten it (a remark after a TAB counts too)"}},
      // ---- the level files
      {.name = "no $10 level file",
       .break_tree = door_file("1000zuzi.cfg"),
       .lines = {"1000zuzi.cfg: the level file 1000zuzi.cfg is missing; the door refuses every "
                 "code of this price: write it, or copy it from the ready door directory"}},
      {.name = "a level file cut within its last level",
       .break_tree = [](const scratch_tree& t) { keep_lines(t.door_dir() + "/2500zuzi.cfg", 30); },
       .lines = {"2500zuzi.cfg: the level file 2500zuzi.cfg holds fewer lines than its count "
                 "promises; each level takes twelve lines after line 1 (see the README)"}},
      // Lines 3, 4 and 11 of a level are MODUSER.DAT lines 1, 2 and 9.
      {.name = "credits today's host would wrap",
       .break_tree =
           [](const scratch_tree& t) {
             replace_line(t.door_dir() + "/1000zuzi.cfg", 16, "5000000000");
           },
       .lines = {"1000zuzi.cfg line 16: level 2's credits (MODUSER.DAT line 1) 5000000000 is "
                 "outside -2147483648..2147483647, which today's host wraps; the door sells no "
                 "level "
                 "from here on; write a number within that range"}},
      {.name = "a security level today's host would read as -1",
       .break_tree =
           [](const scratch_tree& t) {
             replace_line(t.door_dir() + "/2500zuzi.cfg", 5, "4294967295");
           },
       .lines = {"2500zuzi.cfg line 5: level 1's security level (MODUSER.DAT line 2) 4294967295 "
                 "is outside -2147483648..2147483647, which today's host wraps; the door sells no "
                 "level "
                 "from here on; write a number within that range"}},
      {.name = "minutes below the range",
       .break_tree =
           [](const scratch_tree& t) {
             replace_line(t.door_dir() + "/1000zuzi.cfg", 36, "-2147483649");
           },
       .lines = {"1000zuzi.cfg line 36: level 3's minutes (MODUSER.DAT line 9) -2147483649 is "
                 "outside -2147483648..2147483647, which today's host wraps; the door sells no "
                 "level "
                 "from here on; write a number within that range"}},
      // ---- the code lists
      {.name = "no $25 list",
       .break_tree = door_file("2500zuzi.dat"),
       .lines = {"2500zuzi.dat: missing: callers are refused the $25 codes; make it, empty (touch "
                 "2500zuzi.dat) or with codes (tolldoor-codes import --price 25 FILE)"}},
      {.name = "a list saved with CR line ends",
       .break_tree =
           [](const scratch_tree& t) { write_door_file(t, "1000zuzi.dat", "AAAAAAA\rBBBBBBB\r"); },
       .lines = {"1000zuzi.dat: line 1 ends in a CR without an LF, which the door reads as one "
                 "line with the next; save it with LF or CR LF line ends",
                 "1000zuzi.dat: line 1 is not a code of seven characters (counted as codes, "
                 "never sold); remove them"}},
      {.name = "a list holding a Ctrl-Z",
       .break_tree =
           [](const scratch_tree& t) {
             write_door_file(t, "1000zuzi.dat",
                             "AAAAAAA\r\n\x1a"
                             "BBBBBBB\r\n");
           },
       .lines = {"1000zuzi.dat: line 2 holds a Ctrl-Z, an end mark after which no reader looks; "
                 "remove it"}},
      {.name = "lines that are not codes",
       .break_tree =
           [](const scratch_tree& t) {
             write_door_file(t, "2500zuzi.dat", "AAAAAAA\r\nSHORT\r\n\r\nBBBBBBB\r\nTOOLONG99\n");
           },
       .lines = {"2500zuzi.dat: lines 2, 3, 5 are not codes of seven characters (counted as "
                 "codes, never sold); remove them"}},
      {.name = "a code listed twice, in two letter cases",
       .break_tree =
           [](const scratch_tree& t) {
             write_door_file(t, "1000zuzi.dat", "AAAAAAA\r\nBBBBBBB\r\naaaaaaa\r\n");
           },
       .lines = {"1000zuzi.dat: code AAAAAAA is listed 2 times (lines 1, 3); keep one line of it"}},
      {.name = "an ID file imported twice: ten codes named, the rest counted",
       .break_tree =
           [](const scratch_tree& t) {
             std::string twice;
             // Makes the twelve codes DUP0010 to DUP0021, seven characters each. Starting at 10
             // keeps the last part at two digits.
             for (int n = 0; n < 12; ++n) twice += "DUP00" + std::to_string(10 + n) + "\r\n";
             // Twice the twelve lines make 24, so code n (from 0) stands on lines n + 1 and n +
             // 13: DUP0010 on 1 and 13, DUP0021 on 12 and 24.
             write_door_file(t, "2500zuzi.dat", twice + twice);
           },
       .lines =
           [] {
             std::vector<std::string> lines;
             // The first ten of the twelve codes get a finding each, in the order of the list.
             for (int n = 0; n < 10; ++n)
               lines.push_back("2500zuzi.dat: code DUP00" + std::to_string(10 + n) +
                               " is listed 2 times (lines " + std::to_string(n + 1) + ", " +
                               std::to_string(n + 13) + "); keep one line of it");
             // DUP0020 and DUP0021 share this one finding, so the row expects 11 lines and the
             // count "11 problems", not 12.
             lines.push_back(
                 "2500zuzi.dat: 2 more codes listed more than once; keep one line "
                 "of each (tolldoor-codes list --price 25 | sort -f | uniq -di shows "
                 "them)");
             return lines;
           }()},
      {.name = "a code in both lists",
       .break_tree =
           [](const scratch_tree& t) {
             // The finding is expected once, under the $10 list, with the line number in either
             // file: 2 here and 1 in the $25 list.
             write_door_file(t, "1000zuzi.dat", "AAAAAAA\r\nTGNE7GS\r\n");  // the $25 list's first
           },
       .lines = {"1000zuzi.dat: code TGNE7GS (line 2) is in 2500zuzi.dat too (line 1): it can be "
                 "sold at both prices; remove it from the list of the wrong price"}},
      // ---- a node directory
      {.name = "no drop file",
       .break_tree = [](const scratch_tree& t) { remove_file(t.node_dir(1) + "/xtrn.dat"); },
       .args = {"../node1/"},
       .lines = {"../node1/XTRN.DAT: No such file or directory; the host writes it when it starts "
                 "the door: give the door the node directory, with the drop file XTRN.DAT in it "
                 "(not in the start-up or a temporary directory)"}},
      {.name = "a drop file cut short",
       .break_tree = [](const scratch_tree& t) { keep_lines(t.node_dir(1) + "/xtrn.dat", 8); },
       .args = {"../node1"},
       .lines = {"../node1/XTRN.DAT: ends before line 9, a line the door reads (lines 1 to 37+N, "
                 "N the count of line 32); let the host write the whole drop file XTRN.DAT"}},
      {.name = "a node number past the node count",
       .break_tree =
           [](const scratch_tree& t) { replace_line(t.node_dir(2) + "/xtrn.dat", 8, "9"); },
       .args = {"../node2/"},
       .lines = {"../node2/XTRN.DAT line 8: node 9 is not one of the 5 nodes of line 7; let the "
                 "host write the drop file",
                 "../node2/../ctrl/NODE.DAB: holds 5 node records, none for node 9 (line 8 of "
                 "../node2/XTRN.DAT); let the host make a record for every node"}},
      {.name = "no NODE.DAB",
       .break_tree = [](const scratch_tree& t) { remove_file(t.ctrl_dir() + "/node.dab"); },
       .args = {"../node1/"},
       .lines = {"../node1/../ctrl/NODE.DAB (the directory of line 5 of ../node1/XTRN.DAT): "
                 "missing; line 5 must name the host's control directory, which holds NODE.DAB"}},
      {.name = "a NODE.DAB without this node's record",
       .break_tree = [](const scratch_tree& t) { cut_file(t.ctrl_dir() + "/node.dab", 15); },
       .args = {"../node2/"},
       .lines = {"../node2/../ctrl/NODE.DAB: holds 1 node record, none for node 2 (line 8 of "
                 "../node2/XTRN.DAT); let the host make a record for every node"}},
      {.name = "a NODE.DAB of fewer records than nodes",
       .break_tree = [](const scratch_tree& t) { cut_file(t.ctrl_dir() + "/node.dab", 45); },
       .args = {"../node1/"},
       .lines = {"../node1/../ctrl/NODE.DAB: holds 3 node records, fewer than the 5 nodes of line "
                 "7 "
                 "of ../node1/XTRN.DAT; let the host make a record for every node"}},
      {.name = "a NODE.DAB of part of a record",
       .break_tree =
           [](const scratch_tree& t) {
             // One byte more than the five records of 15 bytes makes 76. All five nodes still have
             // a record, so the odd size is the single finding.
             write_file(t.ctrl_dir() + "/node.dab", read_file(t.ctrl_dir() + "/node.dab") + "x");
           },
       .args = {"../node1/"},
       .lines = {"../node1/../ctrl/NODE.DAB: 76 bytes, not whole records of 15 bytes; it must be "
                 "the host's node file"}},
      {.name = "no user-names file",
       .break_tree = [](const scratch_tree& t) { remove_file(t.data_dir() + "/user/name.dat"); },
       .args = {"../node1/"},
       .lines = {"../node1/../data/USER/NAME.DAT (the directory of line 6 of ../node1/XTRN.DAT): "
                 "No such file or directory; line 6 must name the host's data directory, which "
                 "holds USER/NAME.DAT"}},
      {.name = "a user-names file of another record width",
       .break_tree =
           [](const scratch_tree& t) {
             // The first record is well formed: 9 letters and 16 filler bytes make 25, then CR LF.
             // The second has just 8 name bytes, so the file is 27 + 10 = 37 bytes long, which is
             // no whole number of 27-byte records.
             write_file(t.data_dir() + "/user/name.dat",
                        "THE SYSOP" + std::string(16, '\3') + "\r\nJOHN DOE\r\n");
           },
       .args = {"../node1/"},
       .lines = {"../node1/../data/USER/NAME.DAT: not records of 25 name bytes and CR LF, as the "
                 "door reads its first record; it must be the host's user-name file (records of "
                 "25 name bytes and CR LF)"}},
      {.name = "msgs a file",
       .break_tree =
           [](const scratch_tree& t) {
             // The directory has to go first, as a file cannot be written under a name that a
             // directory holds.
             fs::remove_all(t.data_dir() + "/msgs");
             write_file(t.data_dir() + "/msgs", "");
           },
       .args = {"../node1/"},
       .lines = {"../node1/../data/msgs: is not a directory; the host keeps its telegrams in it: "
                 "remove it"}},
      {.name = "a node directory the doors cannot write",
       .break_tree =
           [](const scratch_tree& t) { ASSERT_EQ(0, chmod(t.node_dir(2).c_str(), 0555)); },
       .args = {"../node2"},
       .lines = {"../node2: not writable by user {uid}; the door writes MODUSER.DAT there for the "
                 "host: let the doors' user write it"},
       .as_other_user = true},
      {.name = "an empty node directory",
       .args = {""},
       .lines = {"\"\": names no node directory; give the node directory as the host's command "
                 "line gives it to the door"}},
      {.name = "msgs the doors cannot write",
       .break_tree =
           [](const scratch_tree& t) {
             // The directory belongs to OTHER_USER by now, so the owner's bits decide; 0555 takes
             // the write bit from them and leaves reading and entering.
             ASSERT_EQ(0, chmod((t.data_dir() + "/msgs").c_str(), 0555));
           },
       .args = {"../node1/"},
       .lines = {"../node1/../data/msgs: not writable by user {uid}; the door writes the sysop's "
                 "telegrams and node messages there: let the doors' user write it"},
       .as_other_user = true},
  });
}

}  // namespace
