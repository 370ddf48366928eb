#include "store/code_list.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <strings.h>

#include <filesystem>
#include <random>
#include <vector>

#include "runtime/session.h"
#include "runtime/text_file.h"
#include "tests/door/door_dir.h"
#include "tests/support/piece_model.h"
#include "tests/support/small_disk.h"

namespace {

class CodeListTest : public DoorDirTest {};

const code_list& L = code_list_10;

struct take_case {
  const char* name;
  const char* list;  // nullptr: no list file
  const char* code;
  take_outcome outcome;
  int matches;
  const char* after;  // the list afterwards
};

// A last line of a code and more CRs than a read keeps back for the next
// one, with no LF: the CRs reach the end of the bytes read before the end
// of the file is seen.
const std::string crs_to_the_end = "XYZ9876\r\nABC1234" + std::string(249, '\r');
const std::string more_crs_to_the_end = "XYZ9876\r\nABC1234" + std::string(1000, '\r');

// A line written back otherwise than it stood (CR LF), then a stretch of
// kept lines long enough to be written straight from the read (200 KB, and
// 300 KB, more than the bytes gathered for a write), then the sold code:
// the rewritten line must stay first.
std::string kept_stretch(int lines) {
  std::string bytes;
  for (int i = 0; i < lines; ++i) bytes += "K" + std::to_string(100000 + i) + "\r\r\n";
  return bytes;
}
const std::string rewritten_then_stretch = "AAA1111\r\n" + kept_stretch(20000) + "SOLD777\r\r\n";
const std::string rewritten_then_stretch_after = "AAA1111\r\r\n" + kept_stretch(20000);
const std::string rewritten_then_longer_stretch = "AAA1111\r\n" + kept_stretch(30000) +
                                                  "SOLD777\r\r\n";
const std::string rewritten_then_longer_stretch_after = "AAA1111\r\r\n" + kept_stretch(30000);

const take_case take_cases[] = {
    {.name = "letter case ignored",
     .list = "ABC1234\r\nXYZ9876\r\n",
     .code = "abc1234",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "XYZ9876\r\r\n"},
    {.name = "remark after a TAB cut off, also from kept codes",
     .list = "ABC1234\tpaid\r\nXYZ9876\tnote\r\n",
     .code = "ABC1234",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "XYZ9876\r\r\n"},
    {.name = "every duplicate goes",
     .list = "ABC1234\nQQQ1111\nabc1234\n",
     .code = "ABC1234",
     .outcome = TAKE_SOLD,
     .matches = 2,
     .after = "QQQ1111\r\r\n"},
    {.name = "short and blank lines dropped on a miss",
     .list = "XY12\n\nABC1234\n  \nQQQ1111\n",
     .code = "ZZZ9999",
     .outcome = TAKE_NOT_IN_LIST,
     .matches = 0,
     .after = "ABC1234\r\r\nQQQ1111\r\r\n"},
    {.name = "a longer line stays and never matches",
     .list = "ABC12345\n",
     .code = "ABC1234",
     .outcome = TAKE_NOT_IN_LIST,
     .matches = 0,
     .after = "ABC12345\r\r\n"},
    {.name = "LF, CR LF and CR CR LF alike",
     .list = "AAA1111\nBBB2222\r\nCCC3333\r\r\nDDD4444",
     .code = "bbb2222",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "AAA1111\r\r\nCCC3333\r\r\nDDD4444\r\r\n"},
    {.name = "last line without a line end matches",
     .list = "AAA1111\r\nDDD4444",
     .code = "DDD4444",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "AAA1111\r\r\n"},
    {.name = "trailing blanks and high bytes trimmed",
     .list = "ABC1234  \xff\r\nQQQ1111 \r\n",
     .code = "ABC1234",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "QQQ1111\r\r\n"},
    {.name = "Ctrl-Z ends the list",
     .list = "AAA1111\r\n\x1a"
             "BBB2222\r\n",
     .code = "BBB2222",
     .outcome = TAKE_NOT_IN_LIST,
     .matches = 0,
     .after = "AAA1111\r\r\n"},
    {.name = "a last line of a code and 249 CRs is kept",
     .list = crs_to_the_end.c_str(),
     .code = "XYZ9876",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "ABC1234\r\r\n"},
    {.name = "a last line of a code and 1000 CRs is kept",
     .list = more_crs_to_the_end.c_str(),
     .code = "XYZ9876",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "ABC1234\r\r\n"},
    {.name = "a last line of a code and 249 CRs is sold",
     .list = crs_to_the_end.c_str(),
     .code = "ABC1234",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = "XYZ9876\r\r\n"},
    {.name = "the last code",
     .list = "ABC1234\r\n",
     .code = "ABC1234",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = ""},
    {.name = "a rewritten line keeps its place before a long kept stretch",
     .list = rewritten_then_stretch.c_str(),
     .code = "SOLD777",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = rewritten_then_stretch_after.c_str()},
    {.name = "a rewritten line keeps its place before a longer kept stretch",
     .list = rewritten_then_longer_stretch.c_str(),
     .code = "SOLD777",
     .outcome = TAKE_SOLD,
     .matches = 1,
     .after = rewritten_then_longer_stretch_after.c_str()},
};

// A missing list is the sysop's to put back: a redemption neither makes it
// nor takes the code for a wrong one, and leaves the backup alone.
TEST_F(CodeListTest, TakeCodeFromAMissingListMakesNoList) {
  write(L.backup_file, "an older backup\r\n");
  take_result r = take_code(rt, L, "ABC1234");
  EXPECT_EQ(TAKE_UNAVAILABLE, r.outcome);
  EXPECT_EQ(PLAT_NOT_FOUND, r.error.kind);
  EXPECT_FALSE(exists(L.list_file));
  EXPECT_BYTES_EQ("an older backup\r\n", read(L.backup_file));
  EXPECT_FALSE(exists(L.temp_file));
}

TEST_F(CodeListTest, TakeCodeRewritesTheListAndKeepsTheOldOneAsBackup) {
  for (const take_case& c : take_cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(L.list_file);
    write(L.backup_file, "an older backup\r\n");
    if (c.list) write(L.list_file, c.list);
    take_result r = take_code(rt, L, c.code);
    EXPECT_EQ(c.outcome, r.outcome);
    EXPECT_EQ(c.matches, r.matches);
    EXPECT_BYTES_EQ(c.after, read(L.list_file));
    EXPECT_BYTES_EQ(c.list ? c.list : "", read(L.backup_file));
    EXPECT_FALSE(exists(L.temp_file));
    EXPECT_TRUE(exists(L.lock_file));
  }
}

TEST_F(CodeListTest, BackupIsTheListBeforeEachAttempt) {
  write(L.list_file, "AAA1111\nBBB2222\nCCC3333\n");
  ASSERT_EQ(TAKE_SOLD, take_code(rt, L, "AAA1111").outcome);
  ASSERT_EQ(TAKE_SOLD, take_code(rt, L, "CCC3333").outcome);
  EXPECT_BYTES_EQ("BBB2222\r\r\nCCC3333\r\r\n", read(L.backup_file));
  EXPECT_BYTES_EQ("BBB2222\r\r\n", read(L.list_file));
  // The two names are two files, so a later change of the list leaves the
  // backup as it is.
  struct stat list_st, backup_st;
  ASSERT_EQ(0, stat(L.list_file, &list_st));
  ASSERT_EQ(0, stat(L.backup_file, &backup_st));
  EXPECT_NE(list_st.st_ino, backup_st.st_ino);
}

TEST_F(CodeListTest, ListsAreFoundWhateverTheLetterCase) {
  write("1000ZUZI.DAT", "ABC1234\r\nXYZ9876\r\n");
  EXPECT_EQ(TAKE_SOLD, take_code(rt, L, "ABC1234").outcome);
  EXPECT_BYTES_EQ("XYZ9876\r\r\n", read("1000ZUZI.DAT"));
  EXPECT_FALSE(exists("1000zuzi.dat"));
  EXPECT_EQ(1, count_code_lines("1000zuzi.dat", DISCARD_ERROR));
}

TEST_F(CodeListTest, UnreadableListIsLeftAlone) {
  // A link to itself cannot be opened, whoever runs the test.
  ASSERT_EQ(0, symlink(L.list_file, L.list_file));
  write(L.backup_file, "old\r\n");
  take_result r = take_code(rt, L, "ABC1234");
  EXPECT_EQ(TAKE_UNAVAILABLE, r.outcome);
  EXPECT_EQ(L.list_file, std::filesystem::read_symlink(L.list_file).string());
  EXPECT_BYTES_EQ("old\r\n", read(L.backup_file));
  EXPECT_FALSE(exists(L.temp_file));
  EXPECT_EQ(-1, count_code_lines(L.list_file, DISCARD_ERROR));
}

// The list's readers and the text streams of the door's other files are
// one reader; read from a file through the text stream's buffer (lists
// longer than it too), it must cut a list as the plain model of the format
// does.
TEST_F(CodeListTest, PiecesAreThoseOfATextStream) {
  std::mt19937 random(7);
  const char alphabet[] = {'A', 'b', '7', ' ', '\t', '\r', '\n', '\n', '\x1a', '\xe9'};
  for (int round = 0; round < 1000; ++round) {
    std::string bytes;
    size_t length = round % 50 == 0 ? 16000 + random() % 20000 : random() % 400;
    bool long_runs = round % 3 == 0;
    for (size_t i = 0; i < length; ++i)
      bytes.push_back(long_runs && random() % 8 ? 'A' : alphabet[random() % sizeof alphabet]);
    if (round % 5 != 0) std::erase(bytes, '\x1a');
    write("pieces", bytes);

    text_reader reader;
    ASSERT_TRUE(text_open(reader, "pieces", DISCARD_ERROR));
    std::string got;
    for (const support::model_piece& expected : support::model_pieces(bytes, CODE_PIECE_LIMIT)) {
      ASSERT_TRUE(text_read_piece(reader, got, CODE_PIECE_LIMIT)) << support::escape_bytes(bytes);
      ASSERT_BYTES_EQ(expected.text + (expected.line_end ? "\n" : ""), got)
          << support::escape_bytes(bytes);
    }
    ASSERT_FALSE(text_read_piece(reader, got, CODE_PIECE_LIMIT)) << support::escape_bytes(bytes);
  }
}

// The rewrite of a list, as the door has always done it: text-stream
// pieces of at most 79 characters (the plain model's), each trimmed; the
// code's lines out, the short ones too, the rest written back with "\r\n"
// through a text stream.
std::string reference_rewrite(const std::string& bytes, const std::string& code, int& matches) {
  std::string out;
  matches = 0;
  for (const support::model_piece& model : support::model_pieces(bytes, CODE_PIECE_LIMIT)) {
    std::string piece = model.text;
    trim_line(piece);
    if (piece.size() == 7 && strcasecmp(piece.c_str(), code.c_str()) == 0)
      ++matches;
    else if (piece.size() >= 7)
      out += piece + "\r\r\n";
  }
  return out;
}

TEST_F(CodeListTest, RewriteMatchesTheTextStreamWayOnAnyList) {
  std::mt19937 random(1994);
  const std::string code = "ABC1234";
  const char* parts[] = {"ABC1234", "abc1234",    "XYZ9876",
                         "QQ",      "\t",         " ",
                         "\r",      "\n",         "\n",
                         "\r\n",    "\r\r\n",     "\x1a",
                         "\xe9",    "LONGERCODE", "0123456789012345678901234567890123456789"};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    int count = int(random() % 40);
    for (int i = 0; i < count; ++i) {
      const char* part = parts[random() % std::size(parts)];
      if (round % 4 != 0 && part[0] == '\x1a') continue;
      bytes += part;
    }
    write(L.list_file, bytes);
    int expected_matches = 0;
    std::string expected = reference_rewrite(bytes, code, expected_matches);
    take_result r = take_code(rt, L, code);
    ASSERT_EQ(expected_matches, r.matches) << support::escape_bytes(bytes);
    ASSERT_EQ(expected_matches > 0 ? TAKE_SOLD : TAKE_NOT_IN_LIST, r.outcome);
    ASSERT_BYTES_EQ(expected, read(L.list_file)) << support::escape_bytes(bytes);
  }
}

// A list longer than the door reads at a time (a mebibyte), with odd lines
// where one read ends and the next begins: a line cut in two by the reads
// must be read as one line, by the rewrite and by the count alike.
TEST_F(CodeListTest, LinesAcrossTheReadsOfALongListAreReadWhole) {
  std::mt19937 random(2026);
  const std::string code = "ABC1234";
  const std::string many_crs(300, '\r');
  const std::string long_line(200, 'L');
  const std::string just_over = std::string(80, 'J') + "\n";  // one piece and one more
  const char* parts[] = {
      "ABC1234\r\r\n", "abc1234\n",      "XYZ9876\r\n",     "QQ\n",           "\t", " ", "\r", "\n",
      "KLM5555\r\r\n", many_crs.c_str(), long_line.c_str(), just_over.c_str()};
  const size_t block = size_t(1) << 20;
  for (int round = 0; round < 24; ++round) {
    std::string bytes;
    // Usual lines up to a little before the first read's end, a shifting
    // stretch of odd parts across it, usual lines after it.
    size_t lead = block - 600 + size_t(random() % 300);
    while (bytes.size() + 10 <= lead)
      bytes += "PAD" + std::to_string(1000 + bytes.size() % 9000) + "\r\r\n";
    bytes.append(lead - bytes.size(), 'P');
    while (bytes.size() < block + 600) bytes += parts[random() % std::size(parts)];
    for (int i = 0; i < 1000; ++i) bytes += "END" + std::to_string(1000 + i) + "\r\r\n";
    if (round % 3 == 0) bytes += "NOLF999";
    write(L.list_file, bytes);

    long pieces = long(support::model_pieces(bytes, CODE_PIECE_LIMIT).size());
    ASSERT_EQ(pieces, count_code_lines(L.list_file, DISCARD_ERROR)) << "round " << round;

    int expected_matches = 0;
    std::string expected = reference_rewrite(bytes, code, expected_matches);
    take_result r = take_code(rt, L, code);
    ASSERT_EQ(expected_matches, r.matches) << "round " << round;
    ASSERT_TRUE(read(L.list_file) == expected) << "round " << round;
    ASSERT_TRUE(read(L.backup_file) == bytes) << "round " << round;
  }
}

struct count_case {
  const char* name;
  const char* list;  // nullptr: no list file
  long count;
};

const count_case count_cases[] = {
    {"missing list", nullptr, 0},
    {"empty list", "", 0},
    {"five codes", "AAA1111\r\nBBB2222\r\r\nCCC3333\nDDD4444\r\nEEE5555\r\n", 5},
    {"blank and short lines count", "AAA1111\r\n\r\nXY\r\n", 3},
    {"a last line without its line end", "AAA1111\r\nBBB2222", 2},
    {"a line of 80 counts twice",
     "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n", 2},
};

TEST_F(CodeListTest, CountLines) {
  for (const count_case& c : count_cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(L.list_file);
    if (c.list) write(L.list_file, c.list);
    EXPECT_EQ(c.count, count_code_lines(L.list_file, DISCARD_ERROR));
  }
}

// Holds the list's lock in a child process for `hold_ms`; returns once the
// child has it.
pid_t hold_lock_in_child(int hold_ms) {
  int ready[2];
  EXPECT_EQ(0, pipe(ready));
  pid_t pid = fork();
  if (pid == 0) {
    visit_runtime rt;  // the child's own
    code_list_lock lock;
    bool had = lock_code_list(rt, lock, L, CODE_LIST_LOCK_PATIENCE_MS, false, DISCARD_ERROR);
    char c = had ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    usleep(useconds_t(hold_ms) * 1000);
    _exit(0);
  }
  char c = 0;
  EXPECT_EQ(1, ::read(ready[0], &c, 1));
  EXPECT_EQ('1', c);
  close(ready[0]);
  close(ready[1]);
  return pid;
}

TEST_F(CodeListTest, LockWaitsForAnotherNodeAndSaysSo) {
  start_terminal(TERM_PLAIN);
  // Output is a text stream: each LF goes out as CR LF.
  const std::string told = "\r\r\nOne moment, the $10 code list is in use...\r\r\n";

  pid_t holder = hold_lock_in_child(100);  // a moment: nothing is said
  code_list_lock lock;
  EXPECT_TRUE(
      lock_code_list(rt, lock, L, CODE_LIST_LOCK_PATIENCE_MS, SHOW_LOCK_WAIT, DISCARD_ERROR));
  EXPECT_BYTES_EQ("", take_output());
  unlock_code_list(lock);
  waitpid(holder, nullptr, 0);

  holder = hold_lock_in_child(700);
  EXPECT_TRUE(
      lock_code_list(rt, lock, L, CODE_LIST_LOCK_PATIENCE_MS, SHOW_LOCK_WAIT, DISCARD_ERROR));
  EXPECT_BYTES_EQ(told, take_output());
  unlock_code_list(lock);
  waitpid(holder, nullptr, 0);

  holder = hold_lock_in_child(700);  // the same wait, not asked to be told
  EXPECT_TRUE(lock_code_list(rt, lock, L, CODE_LIST_LOCK_PATIENCE_MS, false, DISCARD_ERROR));
  EXPECT_BYTES_EQ("", take_output());
  unlock_code_list(lock);
  waitpid(holder, nullptr, 0);

  holder = hold_lock_in_child(5000);
  EXPECT_FALSE(lock_code_list(rt, lock, L, 700, SHOW_LOCK_WAIT, DISCARD_ERROR));  // not had in time
  EXPECT_FALSE(lock.file.is_open());
  EXPECT_BYTES_EQ(told, take_output());
  kill(holder, SIGKILL);  // its lock dies with it
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(lock_code_list(rt, lock, L, 700, SHOW_LOCK_WAIT, DISCARD_ERROR));
  EXPECT_BYTES_EQ("", take_output());
}

// A lock that failed is worded from the failure itself, as the system gave
// it when the lock was tried, not from the lock file as it is by the time
// the words are made.
TEST_F(CodeListTest, LockFailureIsWordedAsItHappened) {
  start_terminal(TERM_PLAIN);
  std::filesystem::create_directory(L.lock_file);  // no file to lock
  code_list_lock lock;
  plat_error error;
  EXPECT_FALSE(lock_code_list(rt, lock, L, 0, false, &error));
  EXPECT_EQ(PLAT_UNLOCKABLE, error.kind);
  EXPECT_TRUE(is_lock_failure(error));
  std::filesystem::remove(L.lock_file);  // mended meanwhile
  EXPECT_EQ("1000zuzi.lck: Is a directory", lock_failure_text(L, error));

  pid_t holder = hold_lock_in_child(5000);
  EXPECT_FALSE(lock_code_list(rt, lock, L, 300, false, &error));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(PLAT_BUSY, error.kind);
  EXPECT_EQ("1000zuzi.lck: the $10 code list was in use by another program for 30 seconds",
            lock_failure_text(L, error));
  EXPECT_BYTES_EQ("", take_output());
}

// The names in the test's directory that start with the list's temporary
// name: what writers left behind.
std::vector<std::string> temporary_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind(L.temp_file, 0) == 0)
      names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(CodeListTest, FailedInstallSellsNothingAndKeepsTheCode) {
  // A directory (not empty) where the backup must go: nothing can be
  // written there, removed or renamed over it.
  std::filesystem::create_directories(std::string(L.backup_file) + "/x");
  write(L.list_file, "ABC1234\r\nXYZ9876\r\n");
  EXPECT_EQ(TAKE_UNAVAILABLE, take_code(rt, L, "ABC1234").outcome);
  EXPECT_BYTES_EQ("ABC1234\r\nXYZ9876\r\n", read(L.list_file));
  // A miss is still a miss: the code was not there to lose.
  EXPECT_EQ(TAKE_NOT_IN_LIST, take_code(rt, L, "QQQ1111").outcome);
  EXPECT_BYTES_EQ("ABC1234\r\nXYZ9876\r\n", read(L.list_file));
  EXPECT_TRUE(temporary_files().empty());
}

// No room for the new list: nothing is sold, the list stays whole and no
// part-written temporary file is left.
TEST_F(CodeListTest, FullDiskSellsNothing) {
  small_disk disk(dir + "/disk", 64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  ASSERT_EQ(0, chdir(disk.path.c_str()));
  std::string list;
  for (int i = 0; i < 200; ++i) list += "C" + std::to_string(100000 + i) + "\r\n";
  write(std::string("disk/") + L.list_file, list);
  ASSERT_EQ(list, read(L.list_file));
  disk.fill();
  take_result taken = take_code(rt, L, "C100000");
  EXPECT_EQ(TAKE_UNAVAILABLE, taken.outcome);
  // The reason comes from the write that failed, deep in the rewrite.
  EXPECT_EQ(PLAT_NOT_WRITTEN, taken.error.kind);
  EXPECT_STREQ("No space left on device", plat_error_reason(taken.error));
  EXPECT_EQ(list, read(L.list_file));
  EXPECT_TRUE(temporary_files().empty());
}

// A list larger than what the door writes at a time, on a disk with room
// for part of its new copy only: the write fails part way. Nothing is
// sold, the list stays whole, no part-written file is left; and a code
// that is not in the list is still told apart from a lost sale.
TEST_F(CodeListTest, FullDiskPartWayThroughALongListSellsNothing) {
  small_disk disk(dir + "/disk", 1536 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  ASSERT_EQ(0, chdir(disk.path.c_str()));
  std::string list;
  for (int i = 0; i < 100000; ++i) list += "C" + std::to_string(100000 + i) + "\r\r\n";
  write(std::string("disk/") + L.list_file, list);
  ASSERT_TRUE(read(L.list_file) == list);
  struct {
    const char* code;
    take_outcome outcome;
  } cases[] = {{"C199999", TAKE_UNAVAILABLE}, {"QQQ1111", TAKE_NOT_IN_LIST}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.outcome, take_code(rt, L, c.code).outcome);
    EXPECT_TRUE(read(L.list_file) == list);
    EXPECT_TRUE(temporary_files().empty());
  }
}

// The open files of a change (the list, the new list, the old backup kept
// open until the lock is gone, the lock's files) are all closed by the end.
TEST_F(CodeListTest, NoFileIsLeftOpen) {
  auto open_files = [] {
    long n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      n += !entry.path().empty();
    return n;
  };
  write(L.list_file, "ABC1234\r\nXYZ9876\r\nQQQ1111\r\n");
  write(L.backup_file, "an older backup\r\n");
  long before = open_files();
  EXPECT_EQ(TAKE_SOLD, take_code(rt, L, "ABC1234").outcome);
  EXPECT_EQ(TAKE_NOT_IN_LIST, take_code(rt, L, "ZZZ0000").outcome);
  file_descriptor old_backup;
  EXPECT_EQ(PLAT_OK, replace_code_list(L, "XYZ9876\r\r\n", old_backup).kind);
  EXPECT_TRUE(old_backup.is_open());  // the backup before, held for its caller
  old_backup.reset();
  EXPECT_EQ(before, open_files());
  EXPECT_EQ("XYZ9876\r\r\n", read(L.list_file));
  EXPECT_EQ("XYZ9876\r\r\nQQQ1111\r\r\n", read(L.backup_file));
}

// Every writer has a temporary file of its own: a file or a link already
// under the old shared name is neither emptied nor written through.
TEST_F(CodeListTest, TemporaryFileIsNewAndNeverALink) {
  write("victim", "the sysop's file\r\n");
  ASSERT_EQ(0, symlink("victim", L.temp_file));
  write(L.list_file, "ABC1234\r\nXYZ9876\r\n");
  EXPECT_EQ(TAKE_SOLD, take_code(rt, L, "ABC1234").outcome);
  EXPECT_BYTES_EQ("the sysop's file\r\n", read("victim"));
  EXPECT_BYTES_EQ("XYZ9876\r\r\n", read(L.list_file));
  EXPECT_FALSE(std::filesystem::is_symlink(L.list_file));
  EXPECT_EQ(std::vector<std::string>{L.temp_file}, temporary_files());  // the link, untouched
}

// A sysop deletes the lock file while one node waits for the lock on it and
// another node then makes a new one and locks that: the waiting node must
// not take its lock on the deleted file for the list's lock.
TEST_F(CodeListTest, LockOnADeletedLockFileDoesNotCount) {
  pid_t holder = hold_lock_in_child(600);
  int report[2];
  ASSERT_EQ(0, pipe(report));
  pid_t waiter = fork();
  if (waiter == 0) {  // opens the lock file now and waits behind the holder
    code_list_lock lock;
    char c = lock_code_list(rt, lock, L, 10000, false, DISCARD_ERROR) ? '1' : '0';
    (void)!::write(report[1], &c, 1);
    _exit(0);
  }
  usleep(200 * 1000);
  ASSERT_EQ(0, unlink(L.lock_file));
  code_list_lock mine;
  ASSERT_TRUE(lock_code_list(rt, mine, L, 5000, false,
                             DISCARD_ERROR));  // a new lock file, once the holder is gone
  waitpid(holder, nullptr, 0);                 // the old file's lock is free now
  pollfd got = {report[0], POLLIN, 0};
  EXPECT_EQ(0, poll(&got, 1, 1000)) << "two nodes held the list's lock at once";
  unlock_code_list(mine);
  char c = 0;
  EXPECT_EQ(1, ::read(report[0], &c, 1));
  EXPECT_EQ('1', c);
  waitpid(waiter, nullptr, 0);
  close(report[0]);
  close(report[1]);
}

// A lock file deleted while a node holds the lock: a node that comes later
// makes a new one, but must still wait for the first node.
TEST_F(CodeListTest, LockFileDeletedWhileHeldStillKeepsOthersOut) {
  code_list_lock first;
  ASSERT_TRUE(lock_code_list(rt, first, L, 0, false, DISCARD_ERROR));
  ASSERT_EQ(0, unlink(L.lock_file));
  code_list_lock second;
  EXPECT_FALSE(lock_code_list(rt, second, L, 300, false, DISCARD_ERROR))
      << "two nodes held the list's lock at once";
  unlock_code_list(first);
  EXPECT_TRUE(lock_code_list(rt, second, L, 300, false, DISCARD_ERROR));
}

// Temporary files of doors that were killed are removed by the next change
// of the list (nobody else writes one while the lock is held); other files
// with similar names are left alone.
TEST_F(CodeListTest, TemporaryFilesOfKilledDoorsAreRemoved) {
  const char* leftovers[] = {"1000zuzi.tmp.4242-0", "1000ZUZI.TMP.17-3"};
  const char* others[] = {"1000zuzi.tmp.4242-0.txt", "1000zuzi.tmp.x-1", "1000zuzi.tmp.4242",
                          "2500zuzi.tmp.4242-0"};
  for (const char* name : leftovers) write(name, "ABC1234\r\n");
  for (const char* name : others) write(name, "ABC1234\r\n");
  write(L.list_file, "ABC1234\r\nXYZ9876\r\n");
  EXPECT_EQ(TAKE_SOLD, take_code(rt, L, "ABC1234").outcome);
  for (const char* name : leftovers) EXPECT_FALSE(exists(name)) << name;
  for (const char* name : others) EXPECT_TRUE(exists(name)) << name;
}

}  // namespace
