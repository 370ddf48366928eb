#include "door/code_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/door/sysop_fixture.h"
#include "tests/support/small_disk.h"

namespace {

class CodeImportTest : public SysopTest {
 protected:
  // Runs the $10 import with the offered path cleared (Ctrl-X), `path`
  // typed, and the pause answered.
  std::string import_10(const std::string& path) {
    type("\x18" + path + "\r");
    type("x");
    import_code_set(rt, context.import, code_list_10);
    return take_output();
  }
};

struct tail_case {
  const char* name;
  const char* list;  // nullptr: no list file
  const char* id_file;
  const char* result;
};

// Imported text always starts on a line of its own.
const tail_case tail_cases[] = {
    {"no list yet", nullptr, "NEW0001\n", "NEW0001\r\n"},
    {"list ends in CR LF", "OLD0001\r\n", "NEW0001\n", "OLD0001\r\nNEW0001\r\n"},
    {"list ends in CR CR LF", "OLD0001\r\r\n", "NEW0001\n", "OLD0001\r\r\nNEW0001\r\n"},
    {"list ends in LF", "OLD0001\n", "NEW0001\r\n", "OLD0001\nNEW0001\r\n"},
    {"list without a final line end", "OLD0001", "NEW0001\n", "OLD0001\r\nNEW0001\r\n"},
    {"list ending in a lone CR", "OLD0001\r", "NEW0001\n", "OLD0001\r\r\nNEW0001\r\n"},
    // Nothing to import: nothing is written, not even a line end.
    {"empty ID file", "OLD0001", "", "OLD0001"},
    // The ID file as a text stream: its CRs are dropped, a Ctrl-Z ends it.
    {"ID file ending in Ctrl-Z marks", "", "NEW0001\r\nNEW0002\r\n\x1a\x1a",
     "NEW0001\r\nNEW0002\r\n"},
};

TEST_F(CodeImportTest, ImportedCodesStartOnALineOfTheirOwn) {
  for (const tail_case& c : tail_cases) {
    SCOPED_TRACE(c.name);
    unlink((dir + "/1000zuzi.dat").c_str());
    if (c.list) write("1000zuzi.dat", c.list);
    write("SID00001.TAB", c.id_file);
    std::string out = import_10("SID00001.TAB");
    EXPECT_NE(std::string::npos, out.find("Finished Importing New $10 IDs"));
    EXPECT_BYTES_EQ(c.result, file("1000zuzi.dat"));
    EXPECT_FALSE(exists("SID00001.TAB"));
  }
}

// Codes appended after a Ctrl-Z would be out of every reader's sight,
// wherever in the list the mark stands (one inside the list was missed).
TEST_F(CodeImportTest, ListHoldingACtrlZIsNotAppendedTo) {
  for (const char* list : {"OLD0001\r\n\x1a", "OLD0001\r\n\x1aJUNK\r\n", "\x1aOLD0001\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(list)));
    write("1000zuzi.dat", list);
    write("SID00001.TAB", "NEW0001\n");
    EXPECT_NE(std::string::npos, import_10("SID00001.TAB")
                                     .find("1000ZUZI.DAT holds a Ctrl-Z. Remove it, then import "
                                           "again; SID00001.TAB is\r\r\nkept."));
    EXPECT_BYTES_EQ(list, file("1000zuzi.dat"));
    EXPECT_TRUE(exists("SID00001.TAB"));
  }
}

TEST_F(CodeImportTest, IdFileWithTextAfterACtrlZIsKept) {
  write("1000zuzi.dat", "OLD0001\r\n");
  write("SID00001.TAB", "NEW0001\r\n\x1aNEW0002\r\n");
  EXPECT_NE(std::string::npos, import_10("SID00001.TAB")
                                   .find("SID00001.TAB holds text after a Ctrl-Z. Remove the "
                                         "Ctrl-Z, then import again;"));
  EXPECT_BYTES_EQ("OLD0001\r\n", file("1000zuzi.dat"));
  EXPECT_BYTES_EQ("NEW0001\r\n\x1aNEW0002\r\n", file("SID00001.TAB"));
}

TEST_F(CodeImportTest, TrailingBlanksOfThePathAreDropped) {
  write("SID00001.TAB", "NEW0001\n");
  import_10("SID00001.TAB   ");
  EXPECT_BYTES_EQ("NEW0001\r\n", file("1000zuzi.dat"));
  EXPECT_STREQ("SID00001.TAB", context.import.id_file_path);
}

// The path typed at one import is offered by the next, the other list's
// too, for the whole visit; a new visit (a context of its own) offers none.
TEST_F(CodeImportTest, TypedPathIsOfferedUntilTheNextVisit) {
  write("SID00001.TAB", "NEW0001\n");
  import_10("SID00001.TAB");
  auto import_25_as_offered = [this] {
    type("\r");
    type("x");
    import_code_set(rt, context.import, code_list_25);
    return take_output();
  };
  EXPECT_NE(std::string::npos, import_25_as_offered().find("SID00001.TAB"));
  context = visit_context{};
  std::string fresh = import_25_as_offered();
  EXPECT_EQ(std::string::npos, fresh.find("SID00001.TAB")) << support::escape_bytes(fresh);
  EXPECT_STREQ("", context.import.id_file_path);
}

// A directory under the list's name cannot be replaced by a list: nothing
// is imported and the ID file stays for the next try.
TEST_F(CodeImportTest, ListThatCannotBeReplacedKeepsTheIdFile) {
  mkdir((dir + "/1000zuzi.dat").c_str(), 0755);
  write("SID00001.TAB", "NEW0001\n");
  std::string out = import_10("SID00001.TAB");
  EXPECT_NE(std::string::npos, out.find("Nothing was imported; SID00001.TAB is kept.\r\r\n"));
  EXPECT_EQ(std::string::npos, out.find("Finished"));
  EXPECT_BYTES_EQ("NEW0001\n", file("SID00001.TAB"));
}

// Importing a code list into itself and then deleting it would lose the
// whole list, one list into the other would sell its codes at both prices,
// and the backup would bring back codes already sold: the door's own list
// files are never taken as ID files, by their names or by any other name
// for the same file (a symbolic or a hard link).
TEST_F(CodeImportTest, CodeListIsNeverTakenForAnIdFile) {
  write("1000zuzi.dat", "OLD0001\r\n");
  write("2500zuzi.dat", "OLD0002\r\n");
  write("1000zuzi.!!!", "SOLD001\r\nOLD0001\r\n");
  ASSERT_EQ(0, symlink("1000zuzi.dat", (dir + "/SID00001.TAB").c_str()));
  ASSERT_EQ(0, link((dir + "/2500zuzi.dat").c_str(), (dir + "/SID00002.TAB").c_str()));
  ASSERT_EQ(0, symlink((dir + "/1000zuzi.!!!").c_str(), (dir + "/SID00003.TAB").c_str()));
  for (const char* path : {"1000ZUZI.DAT", "./2500zuzi.dat", "1000zuzi.!!!", "1000ZUZI.TMP.77-0",
                           "SID00001.TAB", "sid00002.tab", "SID00003.TAB"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(std::string::npos,
              import_10(path).find(std::string("FATAL ERROR #006 - Can Not Open ") + path));
  }
  EXPECT_BYTES_EQ("OLD0001\r\n", file("1000zuzi.dat"));
  EXPECT_BYTES_EQ("OLD0002\r\n", file("2500zuzi.dat"));
  for (const char* link : {"SID00001.TAB", "SID00002.TAB", "SID00003.TAB"})
    EXPECT_TRUE(exists(link)) << link;
}

// The import core the door's keys and the sysop's tool share: it writes
// nothing to the screen and tells its caller what happened.
struct core_case {
  const char* name;
  const char* list;     // nullptr: no list file
  const char* id_file;  // nullptr: no ID file
  const char* path;     // as given to the import
  import_outcome outcome;
  long codes;
  bool id_file_kept;
  bool system_error;  // the system's words are given
};

const core_case core_cases[] = {
    {.name = "two codes and a blank line",
     .list = "OLD0001\r\n",
     .id_file = "NEW0001\r\n\r\nNEW0002",
     .path = "SID00001.TAB",
     .outcome = IMPORT_DONE,
     .codes = 2,
     .id_file_kept = false,
     .system_error = false},
    {.name = "empty ID file",
     .list = "OLD0001\r\n",
     .id_file = "",
     .path = "SID00001.TAB",
     .outcome = IMPORT_DONE,
     .codes = 0,
     .id_file_kept = false,
     .system_error = false},
    {.name = "missing ID file",
     .list = "OLD0001\r\n",
     .id_file = nullptr,
     .path = "SID00001.TAB",
     .outcome = IMPORT_ID_FILE_UNREADABLE,
     .codes = 0,
     .id_file_kept = false,
     .system_error = true},
    {.name = "the door's own list",
     .list = "OLD0001\r\n",
     .id_file = nullptr,
     .path = "1000zuzi.dat",
     .outcome = IMPORT_REFUSED_OWN_FILE,
     .codes = 0,
     .id_file_kept = false,
     .system_error = false},
    // Codes after the mark would be deleted with the file, never imported.
    {.name = "ID file with a code after a Ctrl-Z",
     .list = "OLD0001\r\n",
     .id_file = "NEW0001\r\n\x1aNEW0002\r\n",
     .path = "SID00001.TAB",
     .outcome = IMPORT_ID_FILE_HOLDS_CTRL_Z,
     .codes = 0,
     .id_file_kept = true,
     .system_error = false},
    {.name = "ID file with a line end after a Ctrl-Z",
     .list = "OLD0001\r\n",
     .id_file = "NEW0001\r\n\x1a\r\n",
     .path = "SID00001.TAB",
     .outcome = IMPORT_ID_FILE_HOLDS_CTRL_Z,
     .codes = 0,
     .id_file_kept = true,
     .system_error = false},
    {.name = "list with a Ctrl-Z",
     .list = "OLD0001\r\n\x1a",
     .id_file = "NEW0001\n",
     .path = "SID00001.TAB",
     .outcome = IMPORT_LIST_HOLDS_CTRL_Z,
     .codes = 0,
     .id_file_kept = true,
     .system_error = false},
};

TEST_F(CodeImportTest, CoreTellsWhatHappenedAndShowsNothing) {
  for (const core_case& c : core_cases) {
    SCOPED_TRACE(c.name);
    unlink((dir + "/1000zuzi.dat").c_str());
    unlink((dir + "/SID00001.TAB").c_str());
    if (c.list) write("1000zuzi.dat", c.list);
    if (c.id_file) write("SID00001.TAB", c.id_file);
    import_result result = import_id_file(rt, code_list_10, c.path);
    EXPECT_BYTES_EQ("", take_output());
    EXPECT_EQ(c.outcome, result.outcome);
    EXPECT_EQ(c.codes, result.codes);
    EXPECT_EQ(c.path, result.id_file);
    EXPECT_EQ(c.system_error, result.error != PLAT_OK) << plat_error_reason(result.error);
    EXPECT_EQ(c.outcome == IMPORT_DONE, std::string(result.reason).empty());
    EXPECT_EQ(c.id_file_kept, exists("SID00001.TAB"));
    if (c.outcome != IMPORT_DONE && c.list) {
      EXPECT_BYTES_EQ(c.list, file("1000zuzi.dat"));
    }
  }
}

// While another node holds the list's lock the core waits silently and
// then gives up, changing nothing.
TEST_F(CodeImportTest, CoreGivesUpOnABusyListSilently) {
  write("1000zuzi.dat", "OLD0001\r\n");
  write("SID00001.TAB", "NEW0001\n");
  code_list_lock other;
  ASSERT_TRUE(
      lock_code_list(rt, other, code_list_10, CODE_LIST_LOCK_PATIENCE_MS, false, DISCARD_ERROR));
  import_options options;
  options.lock_patience_ms = 500;
  import_result result = import_id_file(rt, code_list_10, "SID00001.TAB", options);
  EXPECT_EQ(IMPORT_LIST_FAILED, result.outcome);
  EXPECT_EQ(PLAT_BUSY, result.error.kind);
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_BYTES_EQ("OLD0001\r\n", file("1000zuzi.dat"));
  EXPECT_TRUE(exists("SID00001.TAB"));
}

// No room for the new list: nothing is imported, the ID file stays, and
// the caller is told why in the system's words.
TEST_F(CodeImportTest, CoreAtAFullDiskChangesNothingAndSaysWhy) {
  small_disk disk(dir + "/disk", 64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  std::string list, id_file;
  for (int i = 0; i < 500; ++i) {
    list += "OLD" + std::to_string(1000 + i) + "\r\n";
    id_file += "NEW" + std::to_string(1000 + i) + "\r\n";
  }
  write("disk/1000zuzi.dat", list);
  write("SID00001.TAB", id_file);  // outside the small disk
  ASSERT_EQ(0, chdir(disk.path.c_str()));
  disk.fill();
  import_result result = import_id_file(rt, code_list_10, dir + "/SID00001.TAB");
  EXPECT_EQ(IMPORT_LIST_FAILED, result.outcome);
  EXPECT_EQ(PLAT_NOT_WRITTEN, result.error.kind);
  EXPECT_EQ(0, result.codes);
  EXPECT_STREQ(strerror(ENOSPC), plat_error_reason(result.error));
  EXPECT_BYTES_EQ(list, file("disk/1000zuzi.dat"));
  EXPECT_BYTES_EQ(id_file, file("SID00001.TAB"));
}

TEST_F(CodeImportTest, NothingBelowLevel90) {
  write("SID00001.TAB", "NEW0001\n");
  rt.session.security_level = 89;
  import_code_set(rt, context.import, code_list_10);  // no key is scripted: a prompt would throw
  import_code_set(rt, context.import, code_list_25);
  EXPECT_BYTES_EQ("", take_output());
  EXPECT_TRUE(exists("SID00001.TAB"));
  EXPECT_FALSE(exists("1000zuzi.dat"));
}

}  // namespace
