// End-to-end tests of LOGCONV: the real program runs in a scratch directory
// with its prompt answered on standard input, and the files it leaves there
// are compared byte for byte with lines built from the revenue-log layout.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

const std::string PROMPT = "Please enter name of TOLLDOOR log file: ";
const std::string DONE = "\r\nDone!\r\n";
const std::string TMP_NAME = "tabslog2.tmp";
const std::string OLD_NAME = "old21log.tab";
const std::string LOG_NAME = "TOLLDOOR.LOG";

const std::string DOOR_END = "\r\r\n";  // how the door ends a log line on disk
const std::string CRLF = "\r\n";        // how LOGCONV ends every line it writes

// The fields of one revenue-log line.
struct sale {
  int month, day, year, hour, minute;
  int user;
  const char* name;
  const char* code;
  int choice;
  double price;
  double share;
};

const sale SALES[] = {
    {.month = 3,
     .day = 15,
     .year = 1994,
     .hour = 14,
     .minute = 5,
     .user = 12,
     .name = "JOHN DOE",
     .code = "ABC1234",
     .choice = 2,
     .price = 10.0,
     .share = 7.5},
    {.month = 3,
     .day = 16,
     .year = 1994,
     .hour = 9,
     .minute = 41,
     .user = 7,
     .name = "MARY ANN SMITH",
     .code = "XK9Q2ZT",
     .choice = 3,
     .price = 25.0,
     .share = 18.75},
    {.month = 12,
     .day = 31,
     .year = 1994,
     .hour = 23,
     .minute = 59,
     .user = 1,
     .name = "SYSOP",
     .code = "ZZ00001",
     .choice = 1,
     .price = 25.0,
     .share = 9.75},
};

// A line of the revenue log without its line end: the current layout
// ("MM-DD-YYYY HH:MM #NNNN NAME...") or, without `number`, the older one.
std::string line_of(const sale& s, bool number) {
  char user[16] = "";
  if (number) std::snprintf(user, sizeof user, " #%.04i", s.user);
  char line[256];
  std::snprintf(line, sizeof line, "%02d-%02d-%04d %02d:%02d%s %-25s %s  %i  $%.2f  $%s%.2f",
                s.month, s.day, s.year, s.hour, s.minute, user, s.name, s.code, s.choice, s.price,
                s.share < 10.0 ? "0" : "", s.share);
  return line;
}

std::string old_line(const sale& s) { return line_of(s, false); }
std::string new_line(const sale& s) { return line_of(s, true); }

// What an old line becomes: the current layout with the user number 0000.
std::string converted_line(const sale& s) {
  sale unknown = s;
  unknown.user = 0;
  return new_line(unknown);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

struct run_result {
  int exit_code;       // -1 if it did not exit normally
  std::string output;  // everything written to standard output
};

// Runs build/logconv in `dir` with `input` on its standard input.
run_result run_logconv(const fs::path& dir, std::string_view input) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return {-1, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    close(to_child[0]), close(to_child[1]), close(from_child[0]), close(from_child[1]);
    if (chdir(dir.c_str()) == 0) execl(LOGCONV_PATH, "logconv", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  // The answers are far below a pipe's capacity, so writing them all before
  // reading cannot block.
  [[maybe_unused]] ssize_t put = write(to_child[1], input.data(), input.size());
  close(to_child[1]);
  run_result result{-1, ""};
  char buffer[4096];
  for (ssize_t got; (got = read(from_child[0], buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(from_child[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// The current directory LOGCONV runs in, new for each test.
class Logconv : public testing::Test {
 protected:
  run_result run(std::string_view input) { return run_logconv(dir, input); }
  // A second scratch directory, under `parent` when given; it goes with the
  // fixture.
  fs::path make_other(std::string_view parent = {}) {
    other = other_scratch.emplace("logconv", parent).root();
    return other;
  }

  support::scratch_dir scratch{"logconv"};
  std::optional<support::scratch_dir> other_scratch;
  fs::path dir = scratch.root();  // LOGCONV's current directory
  fs::path other;                 // the second scratch directory, when a test needs one
};

// ---------------------------------------------------------------------------
// Conversions: the log in the current directory, converted in place, the old
// log kept byte for byte as old21log.tab.

struct convert_case {
  const char* label;
  std::string log;        // the log before the run
  std::string converted;  // the log after it
};

// Named by its label in test listings.
void PrintTo(const convert_case& c, std::ostream* out) { *out << c.label; }

std::vector<convert_case> convert_cases() {
  const sale& a = SALES[0];
  const sale& b = SALES[1];
  const sale& c = SALES[2];
  sale long_name = a;
  long_name.name = "JOHN JACOB JINGLEHEIMER SCHMIDT THE THIRD";  // makes the line 85 long
  return {
      {"DoorWrittenOldLog",
       old_line(a) + DOOR_END + old_line(b) + DOOR_END + old_line(c) + DOOR_END,
       converted_line(a) + CRLF + converted_line(b) + CRLF + converted_line(c) + CRLF},
      {"PlainLineEnds", old_line(a) + "\n" + old_line(b) + "\r\n" + old_line(c) + "\n",
       converted_line(a) + CRLF + converted_line(b) + CRLF + converted_line(c) + CRLF},
      // Lines that already carry a user number are copied, never given a second one.
      {"MixedLayouts", old_line(a) + DOOR_END + new_line(b) + DOOR_END + old_line(c) + DOOR_END,
       converted_line(a) + CRLF + new_line(b) + CRLF + converted_line(c) + CRLF},
      // Too short to hold the 17th character: copied as it is.
      {"ShortLastLine", old_line(a) + DOOR_END + "$07.50", converted_line(a) + CRLF + "$07.50"},
      {"EmptyLastLine", old_line(a) + DOOR_END + DOOR_END, converted_line(a) + CRLF + CRLF},
      {"ShortLineBetween",
       old_line(a) + DOOR_END + "0123456789ABCDEF" + DOOR_END + old_line(b) + DOOR_END,
       converted_line(a) + CRLF + "0123456789ABCDEF" + CRLF + converted_line(b) + CRLF},
      // Exactly 17 characters: the field goes between the time and the blank.
      {"SeventeenCharacters", "03-15-1994 14:05 \n", "03-15-1994 14:05 #0000 \r\n"},
      {"LastLineWithoutEnd", old_line(a) + DOOR_END + old_line(b),
       converted_line(a) + CRLF + converted_line(b)},
      // Ctrl-Z ends the text; what follows it is not carried over.
      {"CtrlZEndsText", old_line(a) + DOOR_END + "\x1A" + old_line(b) + DOOR_END,
       converted_line(a) + CRLF},
      {"StrayCarriageReturn", "03-15-1994 14:05\r JOHN\r\n", "03-15-1994 14:05 #0000 JOHN\r\n"},
      // A line longer than the layout still gets exactly one field, after the time.
      {"LongLineOneField", old_line(long_name) + DOOR_END, converted_line(long_name) + CRLF},
      // "#" right after the time is not the field (that needs the blank first).
      {"HashAfterTime", "03-15-1994 14:05#0012 JOHN\n", "03-15-1994 14:05 #0000#0012 JOHN\r\n"},
      {"HashWithoutFourDigits", "03-15-1994 14:05 #12 JOHN\n",
       "03-15-1994 14:05 #0000 #12 JOHN\r\n"},
  };
}

class LogconvConvert : public Logconv, public testing::WithParamInterface<convert_case> {};

TEST_P(LogconvConvert, ReplacesLogAndKeepsOldOne) {
  const convert_case& c = GetParam();
  write_bytes(dir / LOG_NAME, c.log);
  const run_result result = run(LOG_NAME + "\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, PROMPT + DONE);
  EXPECT_EQ(read_bytes(dir / LOG_NAME), c.converted);
  EXPECT_EQ(read_bytes(dir / OLD_NAME), c.log);
  EXPECT_EQ(entries_of(dir), (std::set<std::string>{LOG_NAME, OLD_NAME}));
}

INSTANTIATE_TEST_SUITE_P(Lines, LogconvConvert, testing::ValuesIn(convert_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The converted lines stand at the columns of the current layout: the share's
// dollars at 70-71 and cents at 73-74 (0-based), as the totals read them.
TEST_F(Logconv, ConvertedLinesKeepShareColumns) {
  std::string log;
  for (const sale& s : SALES) log += old_line(s) + DOOR_END;
  write_bytes(dir / LOG_NAME, log);
  ASSERT_EQ(run(LOG_NAME + "\n").exit_code, 0);
  std::ifstream in(dir / LOG_NAME, std::ios::binary);
  std::size_t row = 0;
  for (std::string line; std::getline(in, line); ++row) {
    ASSERT_LT(row, std::size(SALES));
    char share[8];
    std::snprintf(share, sizeof share, "%05.2f", SALES[row].share);
    EXPECT_EQ(line.substr(69), "$" + std::string(share) + "\r") << line;
  }
  EXPECT_EQ(row, std::size(SALES));
}

// ---------------------------------------------------------------------------
// Logs that need nothing: left byte for byte, no working file written, and
// the old log of an earlier conversion still in old21log.tab.

struct unchanged_case {
  const char* label;
  std::string log;
};

// Named by its label in test listings.
void PrintTo(const unchanged_case& c, std::ostream* out) { *out << c.label; }

std::vector<unchanged_case> unchanged_cases() {
  std::string door_written, plain;
  for (const sale& s : SALES) {
    door_written += new_line(s) + DOOR_END;
    plain += new_line(s) + "\n";
  }
  return {
      {"EmptyLog", ""},
      {"ConvertedByDoor", door_written},
      {"ConvertedPlainEnds", plain},
      {"OnlyShortLines", "$07.50\r\r\n\r\r\n"},
  };
}

class LogconvUnchanged : public Logconv, public testing::WithParamInterface<unchanged_case> {};

TEST_P(LogconvUnchanged, LeavesLogAsItWas) {
  const std::string earlier_old_log = old_line(SALES[0]) + DOOR_END;
  write_bytes(dir / LOG_NAME, GetParam().log);
  write_bytes(dir / OLD_NAME, earlier_old_log);
  const run_result result = run(LOG_NAME + "\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.output, StartsWith(PROMPT));
  EXPECT_THAT(result.output, HasSubstr("left as it was"));
  EXPECT_THAT(result.output, testing::EndsWith(DONE));
  EXPECT_EQ(read_bytes(dir / LOG_NAME), GetParam().log);
  EXPECT_EQ(read_bytes(dir / OLD_NAME), earlier_old_log);
  EXPECT_EQ(entries_of(dir), (std::set<std::string>{LOG_NAME, OLD_NAME}));
}

INSTANTIATE_TEST_SUITE_P(Logs, LogconvUnchanged, testing::ValuesIn(unchanged_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Logconv, SecondRunChangesNothing) {
  const std::string log = old_line(SALES[0]) + DOOR_END + old_line(SALES[1]) + DOOR_END;
  write_bytes(dir / LOG_NAME, log);
  ASSERT_EQ(run(LOG_NAME + "\n").exit_code, 0);
  const std::string once = read_bytes(dir / LOG_NAME);
  EXPECT_EQ(run(LOG_NAME + "\n").exit_code, 0);
  EXPECT_EQ(read_bytes(dir / LOG_NAME), once);
  EXPECT_EQ(read_bytes(dir / OLD_NAME), log);
}

TEST_F(Logconv, ConvertedLogKeepsPermissions) {
  write_bytes(dir / LOG_NAME, old_line(SALES[0]) + DOOR_END);
  ASSERT_EQ(chmod((dir / LOG_NAME).c_str(), 0664), 0);
  ASSERT_EQ(run(LOG_NAME + "\n").exit_code, 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / LOG_NAME).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
}

// Run as root on the doors' log, the converted log is still the doors'
// user's (here a user and group that need no account): root's own copy
// would leave every door unable to append a sale.
TEST_F(Logconv, ConvertedLogKeepsItsOwnerWhenRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root gives a file to another user";
  write_bytes(dir / LOG_NAME, old_line(SALES[0]) + DOOR_END);
  ASSERT_EQ(chown((dir / LOG_NAME).c_str(), 4242, 4343), 0);
  ASSERT_EQ(run(LOG_NAME + "\n").exit_code, 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / LOG_NAME).c_str(), &info), 0);
  EXPECT_EQ(read_bytes(dir / LOG_NAME), converted_line(SALES[0]) + CRLF);
  EXPECT_EQ(4242u, info.st_uid);
  EXPECT_EQ(4343u, info.st_gid);
}

// ---------------------------------------------------------------------------
// The typed name: used as typed, only its line end removed; a log elsewhere
// is replaced in place while the working files stay in the current directory.

enum class place { current, subdir, other_dir };

struct name_case {
  const char* label;
  place where;            // the directory the log is in
  const char* file_name;  // the log's own name there
  const char* line_end;   // what ends the typed line
};

// Named by its label in test listings.
void PrintTo(const name_case& c, std::ostream* out) { *out << c.label; }

const name_case NAME_CASES[] = {
    {"CrLfEndsName", place::current, "TOLLDOOR.LOG", "\r\n"},
    {"NameAtEndOfInput", place::current, "TOLLDOOR.LOG", ""},
    {"BlanksKept", place::current, " sales log.txt ", "\n"},
    {"RelativePath", place::subdir, "REVENUE.LOG", "\n"},
    {"AbsolutePath", place::other_dir, "REVENUE.LOG", "\n"},
};

class LogconvName : public Logconv, public testing::WithParamInterface<name_case> {};

TEST_P(LogconvName, ConvertsNamedLogInPlace) {
  const name_case& c = GetParam();
  fs::path log_dir = dir;
  std::string typed = c.file_name;
  if (c.where == place::subdir) {
    log_dir = dir / "logs";
    fs::create_directory(log_dir);
    typed = "logs/" + typed;
  } else if (c.where == place::other_dir) {
    log_dir = make_other();
    typed = (other / typed).string();
  }
  const std::string log = old_line(SALES[0]) + DOOR_END + old_line(SALES[2]) + DOOR_END;
  write_bytes(log_dir / c.file_name, log);
  const run_result result = run(typed + c.line_end);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, PROMPT + DONE);
  EXPECT_EQ(read_bytes(log_dir / c.file_name),
            converted_line(SALES[0]) + CRLF + converted_line(SALES[2]) + CRLF);
  EXPECT_EQ(read_bytes(dir / OLD_NAME), log);
  if (log_dir != dir) {
    EXPECT_EQ(entries_of(log_dir), std::set<std::string>{c.file_name});
  }
  EXPECT_FALSE(fs::exists(dir / TMP_NAME));
}

INSTANTIATE_TEST_SUITE_P(Typed, LogconvName, testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Failures before anything is moved: a message, exit code 1, no "Done!" and
// no file created or changed.

struct refusal_case {
  const char* label;
  const char* typed;    // the answer to the prompt
  const char* message;  // part of what LOGCONV says
};

// Named by its label in test listings.
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.label; }

const refusal_case REFUSAL_CASES[] = {
    {"MissingLog", "NOSUCH.LOG\n", "Cannot read the log file NOSUCH.LOG"},
    {"LogIsDirectory", "logs\n", "Cannot read the log file logs"},
    // A device is no log: read as one, /dev/zero would never end.
    {"LogIsDevice", "/dev/null\n", "Cannot read the log file /dev/null: No such device"},
    {"EmptyName", "\n", "No log file name was given"},
    {"NoInput", "", "No log file name was given"},
    // Converting a working file would overwrite the log with itself.
    {"LogNamedLikeCopy", "tabslog2.tmp\n", "one of LOGCONV's working files"},
    {"LogNamedLikeOldLog", "./old21log.tab\n", "one of LOGCONV's working files"},
};

class LogconvRefusal : public Logconv, public testing::WithParamInterface<refusal_case> {};

TEST_P(LogconvRefusal, ChangesNothing) {
  // The current directory holds an old log under each working name, and an
  // empty directory "logs".
  const std::string log = old_line(SALES[0]) + DOOR_END;
  write_bytes(dir / TMP_NAME, log);
  write_bytes(dir / OLD_NAME, log);
  fs::create_directory(dir / "logs");
  const run_result result = run(GetParam().typed);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.output, StartsWith(PROMPT));
  EXPECT_THAT(result.output, HasSubstr(GetParam().message));
  EXPECT_THAT(result.output, HasSubstr("Nothing was changed."));
  EXPECT_THAT(result.output, Not(HasSubstr("Done!")));
  EXPECT_EQ(entries_of(dir), (std::set<std::string>{TMP_NAME, OLD_NAME, "logs"}));
  EXPECT_EQ(read_bytes(dir / TMP_NAME), log);
  EXPECT_EQ(read_bytes(dir / OLD_NAME), log);
}

INSTANTIATE_TEST_SUITE_P(Answers, LogconvRefusal, testing::ValuesIn(REFUSAL_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Logconv, MissingLogCreatesNothing) {
  const run_result result = run("TOLLDOOR.LOG\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, PROMPT +
                               "\r\nCannot read the log file TOLLDOOR.LOG: No such file or "
                               "directory. Nothing was changed.\r\n");
  EXPECT_TRUE(entries_of(dir).empty());
}

// A directory named tabslog2.tmp cannot be replaced by the copy, even by root.
TEST_F(Logconv, UnwritableCopyMovesNothing) {
  const std::string log = old_line(SALES[0]) + DOOR_END;
  write_bytes(dir / LOG_NAME, log);
  fs::create_directory(dir / TMP_NAME);
  const run_result result = run(LOG_NAME + "\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.output, HasSubstr("Cannot write " + (dir / TMP_NAME).string()));
  EXPECT_THAT(result.output, HasSubstr("Nothing was changed."));
  EXPECT_THAT(result.output, Not(HasSubstr("Done!")));
  EXPECT_EQ(read_bytes(dir / LOG_NAME), log);
  EXPECT_TRUE(fs::is_directory(dir / TMP_NAME));
  EXPECT_EQ(entries_of(dir), (std::set<std::string>{LOG_NAME, TMP_NAME}));
}

// ---------------------------------------------------------------------------
// A rename that fails: the log stays as it was, the converted copy stays in
// tabslog2.tmp, the message says so, and LOGCONV ends with 1.

// `typed` is the log's name as typed, `log_path` where the test finds it.
void expect_log_kept(const run_result& result, const fs::path& dir, const std::string& typed,
                     const fs::path& log_path, const std::string& log) {
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.output, HasSubstr("Cannot rename " + typed + " to " + OLD_NAME));
  EXPECT_THAT(result.output, HasSubstr("The log is unchanged; its converted copy is " +
                                       (dir / TMP_NAME).string() + "."));
  EXPECT_THAT(result.output, Not(HasSubstr("Done!")));
  EXPECT_EQ(read_bytes(log_path), log);
  EXPECT_EQ(read_bytes(dir / TMP_NAME), converted_line(SALES[0]) + CRLF);
}

// old21log.tab is a directory that is not empty, so the old log cannot take
// its name (this holds for root too).
TEST_F(Logconv, OldLogNameTakenKeepsLog) {
  const std::string log = old_line(SALES[0]) + DOOR_END;
  write_bytes(dir / LOG_NAME, log);
  fs::create_directories(dir / OLD_NAME / "inside");
  const run_result result = run(LOG_NAME + "\n");
  expect_log_kept(result, dir, LOG_NAME, dir / LOG_NAME, log);
  EXPECT_TRUE(fs::is_directory(dir / OLD_NAME / "inside"));
}

// A log on another file system cannot be renamed into the current directory.
TEST_F(Logconv, LogOnOtherFileSystemKeepsLog) {
  struct stat here {
  }, there{};
  if (stat("/dev/shm", &there) != 0 || stat(dir.c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "/dev/shm is missing or on the same file system as " << dir;
  }
  make_other("/dev/shm");
  const std::string log = old_line(SALES[0]) + DOOR_END;
  write_bytes(other / LOG_NAME, log);
  const run_result result = run((other / LOG_NAME).string() + "\n");
  expect_log_kept(result, dir, (other / LOG_NAME).string(), other / LOG_NAME, log);
  EXPECT_THAT(result.output, HasSubstr("Invalid cross-device link"));
  EXPECT_EQ(entries_of(other), std::set<std::string>{LOG_NAME});
  EXPECT_FALSE(fs::exists(dir / OLD_NAME));
}

}  // namespace
