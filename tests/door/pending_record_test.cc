/*
 * Checks how finish_left_work settles the records that programs leave behind when they die. A
 * record is a text file with one line for each step: visit, take, returned, grant, ungrant or
 * import. A code taken without a standing grant goes back to its list, while a granted one stays
 * out and its log line and sysop telegram are completed. The tests write a record and the files
 * around it by hand, run finish_left_work and compare the files and whether the record is gone. A
 * running owner holds a lock on its record, and such a record must be left alone.
 */
#include "store/pending_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door/startup.h"
#include "tests/door/sale_fixture.h"

namespace {

// Kept in the grant with \r\n, but expected in the log with \r\r\n: the \n becomes \r\n on its way
// into the file. The telegram below goes the same way.
const std::string LOG_LINE =
    "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50\r\n";
const std::string TELEGRAM = "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234\1n\r\n";

class PendingRecordTest : public SaleTest {
 protected:
  std::string telegram_path() { return sysop_telegram_path(rt.session); }
  // A grant line as a door writes it, the files searched from `from`.
  std::string grant(int64_t log_from = 0, int64_t telegram_from = 0) {
    // Paths and texts are written in hex because the record separates its fields by spaces and its
    // steps by line ends, and the log line and telegram contain both. The two numbers are byte
    // offsets into the log and the telegram file, taken before the sale's own text is added.
    return "grant 2 " + std::to_string(log_from) + " " + std::to_string(telegram_from) + " " +
           to_hex("tolldoor.log") + " " + to_hex(LOG_LINE) + " " + to_hex(telegram_path()) + " " +
           to_hex(TELEGRAM) + "\n";
  }
  // Joins the names of all records still present, so an empty result means that none is left.
  static std::string record_names() {
    std::string names;
    for (const std::string& path : plat_find_unique_files(PENDING_RECORD_BASE)) names += path + " ";
    return names;
  }
};

// What the next program makes of a record its dead owner left: each row a
// record and the files before, and what they must hold after.
TEST_F(PendingRecordTest, NextProgramFinishesWhatADeadDoorLeft) {
  const std::string visit = "visit 763740300 1 12\n";
  const std::string logged =
      "03-15-1994 14:05 #0012 JOHN DOE                  ABC1234  2  $10.00  $07.50\r\r\n";
  const std::string told = "\1h\1yJOHN DOE \1n\1gredeemed ZUZI code \1h\1yABC1234\1n\r\r\n";
  const std::string other =
      "03-15-1994 14:06 #0013 JANE ROE                  XYZ9876  1  $10.00  $07.50\r\r\n";
  // Its size is the offset from which the telegram is searched, so these bytes must survive. After
  // that offset, a beginning of the expected telegram, zero bytes, or one followed by the other is
  // a torn write and is cut off; other bytes stay, and the telegram goes after them.
  const std::string earlier = "A telegram of an earlier day\r\n";
  // The last two members have defaults, so most rows leave them out: the record is expected to go,
  // and there is no telegram beforehand.
  const struct {
    const char* name;
    std::string record;
    // Putting a code back writes it as the first line with \r\r\n and the lines below it with
    // \r\n, which is why XYZ9876 changes its line end in those rows.
    std::string list_after;  // list before: "XYZ9876\r\r\n"
    std::string log_before, log_after, telegram_after;
    bool record_stays = false;
    std::string telegram_before = {};
  } cases[] = {
      {"empty: made, never written", "", "XYZ9876\r\r\n", "", "", ""},
      {"no code taken", visit, "XYZ9876\r\r\n", "", "", ""},
      {"the take cut off half way is no take", visit + "take 10 ABC", "XYZ9876\r\r\n", "", "", ""},
      {"taken: the code goes back", visit + "take 10 ABC1234\n", "ABC1234\r\r\nXYZ9876\r\n", "", "",
       ""},
      {"taken, the list not yet replaced: nothing doubles", visit + "take 10 XYZ9876\n",
       "XYZ9876\r\r\n", "", "", ""},
      {"back already", visit + "take 10 ABC1234\nreturned\n", "XYZ9876\r\r\n", "", "", ""},
      {"granted: the sale is logged and told", visit + "take 10 ABC1234\n" + grant(),
       "XYZ9876\r\r\n", "", logged, told},
      {"granted, then undone: the code goes back",
       visit + "take 10 ABC1234\n" + grant() + "ungrant\n", "ABC1234\r\r\nXYZ9876\r\n", "", "", ""},
      {"logged already after the place searched from: not again",
       visit + "take 10 ABC1234\n" + grant(other.size()), "XYZ9876\r\r\n", other + logged,
       other + logged, told},
      {"the same line before the place searched from is another sale's",
       visit + "take 10 ABC1234\n" + grant(logged.size()), "XYZ9876\r\r\n", logged, logged + logged,
       told},
      {"the log shortened since: searched from its start",
       visit + "take 10 ABC1234\n" + grant(100000), "XYZ9876\r\r\n", logged, logged, told},
      {"a line no reader knows: left alone", visit + "take 10 ABC1234\nsomething new\n",
       "XYZ9876\r\r\n", "", "", "", true},
      // A power cut tears an append that was not flushed yet.
      {"the telegram's first half left by a power cut: cut off, then written whole",
       visit + "take 10 ABC1234\n" + grant(0, earlier.size()), "XYZ9876\r\r\n", "", logged,
       earlier + told, false, earlier + told.substr(0, 20)},
      {"the telegram's first half and zero bytes for the rest: the same",
       visit + "take 10 ABC1234\n" + grant(0, earlier.size()), "XYZ9876\r\r\n", "", logged,
       earlier + told, false, earlier + told.substr(0, 20) + std::string(told.size() - 20, '\0')},
      {"zero bytes alone where the telegram went: the same",
       visit + "take 10 ABC1234\n" + grant(0, earlier.size()), "XYZ9876\r\r\n", "", logged,
       earlier + told, false, earlier + std::string(told.size(), '\0')},
      {"the host's bytes that are no piece of it stay",
       visit + "take 10 ABC1234\n" + grant(0, earlier.size()), "XYZ9876\r\r\n", "", logged,
       earlier + "\1h\1yJANE" + told, false, earlier + "\1h\1yJANE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("1000zuzi.dat", "XYZ9876\r\r\n");
    // The rows share one directory, so the log and telegram of the row before must go. An empty
    // log_before or telegram_before means that the file does not exist.
    std::filesystem::remove("tolldoor.log");
    std::filesystem::remove(telegram_path());
    if (!c.log_before.empty()) write("tolldoor.log", c.log_before);
    // The stream writes a std::string by its length, so the zero bytes in some rows reach the
    // file.
    if (!c.telegram_before.empty())
      std::ofstream(telegram_path(), std::ios::binary) << c.telegram_before;
    write("TOLLPEND.1-1", c.record);
    finish_left_work(rt, 0);
    EXPECT_BYTES_EQ(c.list_after, read("1000zuzi.dat"));
    EXPECT_BYTES_EQ(c.log_after, read("tolldoor.log"));
    EXPECT_BYTES_EQ(c.telegram_after, read(telegram_path()));
    EXPECT_EQ(c.record_stays, exists("TOLLPEND.1-1"));
    std::filesystem::remove("TOLLPEND.1-1");
  }
}

// Records are finished in the order their programs began, whatever their
// names: two codes put back by two dead doors end up with the later one on
// top, as if each door had put its own back.
TEST_F(PendingRecordTest, RecordsAreFinishedInTheOrderTheyBegan) {
  write("1000zuzi.dat", "XYZ9876\r\r\n");
  // The names sort against the start numbers: 1-1 began at 200, 2-1 at 100. EARLY11 therefore goes
  // back first and LATER11 lands above it; working by name would leave EARLY11 on top.
  write("TOLLPEND.1-1", "visit 200 1 12\ntake 10 LATER11\n");
  write("TOLLPEND.2-1", "visit 100 2 13\ntake 10 EARLY11\n");
  finish_left_work(rt, 0);
  EXPECT_BYTES_EQ("LATER11\r\r\nEARLY11\r\nXYZ9876\r\n", read("1000zuzi.dat"));
  EXPECT_EQ("", record_names());
}

// A record whose owner still runs (another process holds its lock) is
// not touched; once the owner is gone, it is finished.
TEST_F(PendingRecordTest, LiveOwnersRecordIsLeftAlone) {
  write("1000zuzi.dat", "XYZ9876\r\r\n");
  write("TOLLPEND.1-1", "visit 100 1 12\ntake 10 ABC1234\n");
  // One pipe tells the test that the child has tried for its lock, the other keeps the child alive
  // until the test has looked.
  int to_child[2], from_child[2];
  ASSERT_EQ(0, pipe(to_child));
  ASSERT_EQ(0, pipe(from_child));
  pid_t owner = fork();
  if (owner == 0) {
    int fd = open("TOLLPEND.1-1", O_RDWR);
    // Zeroed, the structure covers the whole file from its start, and l_pid is 0 as F_OFD_SETLK
    // demands.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    char byte = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!::write(from_child[1], &byte, 1);
    (void)!::read(to_child[0], &byte, 1);  // until the test is done looking
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  char locked = 0;
  // Blocks until the child has reported, so finish_left_work cannot run before the lock is held. A
  // child that failed to get it sends 'n' and the next check stops the test.
  ASSERT_EQ(1, ::read(from_child[0], &locked, 1));
  ASSERT_EQ('y', locked);
  finish_left_work(rt, 0);
  EXPECT_TRUE(exists("TOLLPEND.1-1"));
  EXPECT_BYTES_EQ("XYZ9876\r\r\n", read("1000zuzi.dat"));

  (void)!::write(to_child[1], "x", 1);
  int status = 0;
  // The lock goes when the child's descriptor closes at its exit. Without this wait the second run
  // could still find it held and skip the record.
  waitpid(owner, &status, 0);
  finish_left_work(rt, 0);
  EXPECT_FALSE(exists("TOLLPEND.1-1"));
  EXPECT_BYTES_EQ("ABC1234\r\r\nXYZ9876\r\n", read("1000zuzi.dat"));
}

// An import cut off half way: an ID file whose codes are all in the list
// is deleted, one whose codes are not stays to be imported.
TEST_F(PendingRecordTest, ImportCutOffIsFinishedByTheIdFilesCodes) {
  // All the ID file's codes must be in the list before the file is deleted; one of two is no proof
  // that the import got through. The second row holds new0002 for NEW0002, so letter case does not
  // count, and the blank line at the end of the ID file is not taken for a code. The list stays as
  // it is and the record goes in every row.
  const struct {
    const char* name;
    std::string list;
    bool id_file_stays;
  } cases[] = {
      {"killed before the new list was in place", "XYZ9876\r\r\n", true},
      {"killed after", "XYZ9876\r\r\nNEW0001\r\nnew0002\r\n", false},
      {"some of its codes were in the list already", "NEW0002\r\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("1000zuzi.dat", c.list);
    write("SID00001.TAB", "NEW0001\r\nNEW0002\r\n\r\n");
    write("TOLLPEND.1-1", "import 100 10 " + to_hex("SID00001.TAB") + "\n");
    finish_left_work(rt, 0);
    EXPECT_EQ(c.id_file_stays, exists("SID00001.TAB"));
    EXPECT_BYTES_EQ(c.list, read("1000zuzi.dat"));
    EXPECT_FALSE(exists("TOLLPEND.1-1"));
  }
}

TEST(PendingRecordHex, FieldsGoBothWays) {
  // The length is given because the text holds a zero byte: without it the string would end after
  // 5 of its 7 bytes.
  const std::string bytes("a b\n\r\0\xff", 7);
  std::string back;
  ASSERT_TRUE(from_hex(to_hex(bytes), back));
  EXPECT_EQ(bytes, back);
  ASSERT_TRUE(from_hex(to_hex(""), back));
  EXPECT_EQ("", back);
  // Among the refused fields, "a" is half a byte, "0g" has a digit that is not hex, and "AB" shows
  // that capitals are not accepted.
  for (const char* bad : {"", "a", "0g", "AB", "--"}) EXPECT_FALSE(from_hex(bad, back)) << bad;
}

}  // namespace
