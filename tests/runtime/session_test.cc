#include "runtime/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/node_records.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"
#include "tests/fixture/exit_capture.h"
#include "tests/fixture/runtime_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace support;

// ---- The small text routines --------------------------------------------

struct trim_case {
  const char* name;
  const char* text;
  const char* trimmed;
};

const trim_case trim_cases[] = {
    {"remark after a TAB goes", "25\tPercent kept", "25"},
    {"blanks before the TAB go too", "JOHN DOE   \tremark", "JOHN DOE"},
    {"line ends of every kind", "abc\r\r\n", "abc"},
    {"inner blanks stay", " a b ", " a b"},
    {"high bytes at the end go", "NAME\xe9\xff", "NAME"},
    {"high bytes inside stay", "N\xe9ME", "N\xe9ME"},
    {"only blanks", "   \n", ""},
    {"TAB first", "\tall remark", ""},
    {"empty", "", ""},
};

TEST(TrimLine, CutsAtTabAndDropsTrailingControlAndHighBytes) {
  for (const trim_case& c : trim_cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    trim_line(text);
    EXPECT_EQ(c.trimmed, text);
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%s", c.text);
    trim_line(buffer);
    EXPECT_STREQ(c.trimmed, buffer);
  }
}

struct hex_case {
  const char* text;
  uint32_t value;
};

const hex_case hex_cases[] = {
    {"2E6F3A80", 0x2E6F3A80u},
    {"2e6f3a80", 0x2E6F3A80u},
    {"ffffffff", 0xFFFFFFFFu},
    {"", 0},
    {"12 34", 0x12},             // a blank ends the number
    {"123456789", 0x23456789u},  // kept to 32 bits
    // Other characters are not rejected: 'g' is 0x67, low four bits 7 plus 9.
    {"g", 16},
    {":", 10},  // 0x3A: low four bits 10, bit 6 clear
};

TEST(HexToUlong, DigitRule) {
  for (const hex_case& c : hex_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, hex_to_ulong(c.text));
  }
}

struct decimal_case {
  const char* text;
  uint32_t value;
};

const decimal_case decimal_cases[] = {
    {"25", 25},        {"  42", 42}, {"+7", 7}, {"-1", 0xFFFFFFFFu},
    {"12abc", 12},     {"abc", 0},   {"", 0},   {"- 5", 0},  // the sign must touch the digits
    {"4294967297", 1},                                       // modulo 2^32
    {"90\r\n", 90},
};

TEST(ParseDecimal, NumberRule) {
  for (const decimal_case& c : decimal_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, parse_decimal(c.text));
  }
}

// ---- The fresh state every run and every test case starts from -----------

// A run that ended with the caller gone leaves a dead sink, bytes still
// buffered, the abort flag, a carried word, a pushed key, its closing and
// its error log; a new visit_runtime in its place holds none of it.
TEST_F(RuntimeTest, FreshRuntimeHoldsNothingOfTheRunBefore) {
  platform.output_sink = [](const uint8_t*, size_t) { return false; };
  rt.output.ending = true;  // so that the dead sink does not end the test
  rt.error_log.path = "TOLLERR.LOG";
  out_text(rt, "gone");
  out_flush(rt);
  out_text(rt, "still buffered");
  rt.output.abort_flag = 1;
  std::snprintf(rt.line_editor.wrap_carry, sizeof rt.line_editor.wrap_carry, "carried");
  push_key(rt, 'Q');
  rt.node_records.short_file_logged.set(2);

  rt = visit_runtime{};
  platform.output_sink = fixture::output_sink;
  rt.session.time_left = 3600;
  fixture::captured.clear();
  EXPECT_FALSE(rt.output.ending);
  EXPECT_EQ("", rt.error_log.path);
  EXPECT_TRUE(rt.node_records.short_file_logged.none());
  type("x\r");
  char line[8];
  EXPECT_EQ(1, get_line(rt, line, 7, 0));
  EXPECT_STREQ("x", line);
  out_text(rt, "new");
  EXPECT_BYTES_EQ("x\r\r\nnew", take_output());
}

// ---- Loading the session from the host's files --------------------------

// A host tree in a scratch directory:
//   node1/XTRN.DAT   the drop file (built from `lines`)
//   ctrl/NODE.DAB    an empty node file
//   data/USER/NAME.DAT
class SessionTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    for (const char* sub : {"/node1", "/ctrl", "/data", "/data/USER"})
      mkdir((root + sub).c_str(), 0755);
    write("ctrl/NODE.DAB", "");
    write("data/USER/NAME.DAT", std::string("THE SYSOP") + std::string(16, '\3') + "\r\n");
    lines = {
        "JOHN Q CALLER",  // 1 name
        "John Caller",    // 2 real name, passed over
        "Sam Sysop",      // 3
        "Gus Guru",       // 4
        "../ctrl/",       // 5 control directory
        "../data/",       // 6 data directory
        "4",              // 7 nodes
        "2",              // 8 this node
        "3600",           // 9 seconds left
        "Y",              // 10 terminal
        "25",             // 11 rows
        "x",              // 12
        "20",             // 13 level
        "x",              // 14
        "07/04/76",       // 15 birth date
        "x",              // 16
        "7",              // 17 user number
        "x",              // 18
        "1",              // 19 serial port
    };
    for (int line = 20; line <= 30; ++line) lines.push_back("x");
    lines.push_back("12345678");  // 31 carrier address
    lines.push_back("2");         // 32 N
    lines.push_back("TOLLDOOR Redemption");
    lines.push_back("Space Traders   \tthe game");
    for (int i = 0; i < 4; ++i) lines.push_back("x");
    lines.push_back("2E6F3A80");  // 37 + N expiry
    for (int i = 0; i < 5; ++i) lines.push_back("x");
    rt.session.node_path = root + "/node1/";
  }
  void TearDown() override { plat_close(rt.session.node_file); }

  void write(const std::string& relative, const std::string& bytes) {
    std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
  }
  bool exists(const std::string& relative) {
    return access((root + "/" + relative).c_str(), F_OK) == 0;
  }
  // XTRN.DAT from `lines`, `line_end` after each, as the host writes it.
  void write_drop_file() {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + line_end;
    write("node1/XTRN.DAT", bytes);
  }
  void load() {
    write_drop_file();
    load_session(rt);
  }

  support::scratch_dir scratch{"session"};
  std::string root = scratch.root();
  std::vector<std::string> lines;  // lines[0] is line 1
  std::string line_end = "\r\n";   // today's host writes LF alone for a native program
};

TEST_F(SessionTest, ReadsTheDropFile) {
  fixture::now_ms = 5000;
  load();
  EXPECT_STREQ("JOHN Q CALLER", rt.session.caller_name);
  EXPECT_STREQ("Sam Sysop", rt.session.sysop_name);
  EXPECT_STREQ("Gus Guru", rt.session.guru_name);
  EXPECT_EQ(root + "/node1/../ctrl/", rt.session.control_path);
  EXPECT_EQ(root + "/node1/../data/", rt.session.data_path);
  EXPECT_EQ(4, rt.session.node_count);
  EXPECT_EQ(2, rt.session.node_number);
  EXPECT_EQ(3600, rt.session.time_left);
  EXPECT_EQ(TERM_COLOUR, rt.session.terminal_flags);
  EXPECT_EQ(25, rt.session.screen_rows);
  EXPECT_EQ(20, rt.session.security_level);
  EXPECT_STREQ("07/04/76", rt.session.birth_date);
  EXPECT_EQ(7, rt.session.caller_number);
  EXPECT_EQ(1, rt.session.comm_port);
  EXPECT_EQ(12345678u, rt.session.carrier_word_addr);
  EXPECT_EQ(2, rt.session.program_count);
  EXPECT_EQ((std::vector<std::string>{"TOLLDOOR Redemption", "Space Traders"}),
            rt.session.program_names);
  EXPECT_EQ(0x2E6F3A80u, rt.session.expiry_time);
  EXPECT_EQ(uint32_t(fixture::wall_base + 5), rt.session.start_time);
  EXPECT_EQ(5000, rt.session.start_monotonic_ms);
  EXPECT_EQ(25, rt.session.name_length);
  EXPECT_GE(rt.session.node_file, 0);
  EXPECT_EQ(0, rt.session.desqview_version);
  // The session starts the terminal in the normal attribute.
  EXPECT_BYTES_EQ(RESET, take_output());
  EXPECT_EQ(7, rt.output.current_attr);
  EXPECT_TRUE(exists("node1/XTRN.DAT"));  // the drop file stays
}

TEST_F(SessionTest, StartValuesAreSetWhateverCameBefore) {
  rt.session.warn_seconds = 5;
  rt.session.timeout_seconds = 9;
  rt.session.menu_text_attr = 1;
  rt.session.menu_key_attr = 1;
  rt.session.last_node_messaged = 3;
  rt.output.line_count = 11;
  rt.output.abort_flag = 1;
  std::snprintf(rt.line_editor.wrap_carry, sizeof rt.line_editor.wrap_carry, "carried");
  load();
  EXPECT_EQ(60, rt.session.warn_seconds);
  EXPECT_EQ(120, rt.session.timeout_seconds);
  EXPECT_EQ(2, rt.session.menu_text_attr);
  EXPECT_EQ(15, rt.session.menu_key_attr);
  EXPECT_EQ(0, rt.session.last_node_messaged);
  EXPECT_EQ(0, rt.output.line_count);
  EXPECT_EQ(0, rt.output.abort_flag);
  EXPECT_STREQ("", rt.line_editor.wrap_carry);
}

struct terminal_case {
  const char* line;
  uint8_t flags;
};

const terminal_case terminal_cases[] = {
    {"Y", TERM_COLOUR}, {"M", TERM_MONO}, {"N", TERM_PLAIN},    {"y", TERM_PLAIN},
    {"m", TERM_PLAIN},  {"", TERM_PLAIN}, {"YES", TERM_COLOUR},
};

TEST_F(SessionTest, TerminalLetterIsUpperCaseOnly) {
  for (const terminal_case& c : terminal_cases) {
    SCOPED_TRACE(c.line);
    lines[9] = c.line;
    plat_close(rt.session.node_file);
    load();
    EXPECT_EQ(c.flags, rt.session.terminal_flags);
  }
}

TEST_F(SessionTest, DirectoriesRelativeToTheNodeOrAsWrittenAndNeverCut) {
  // Longer than the 40 characters of a DOS path, within the 80 of a line.
  std::string long_absolute = root + "/ctrl/a-directory-of-twenty/../";
  ASSERT_GT(long_absolute.size(), 40u);
  ASSERT_LT(long_absolute.size(), 79u);
  mkdir((root + "/ctrl/a-directory-of-twenty").c_str(), 0755);
  lines[4] = long_absolute;
  lines[5] = "./../data/\tthe data";
  load();
  EXPECT_EQ(long_absolute, rt.session.control_path);
  EXPECT_EQ(root + "/node1/./../data/", rt.session.data_path);
  EXPECT_GE(rt.session.node_file, 0);
}

TEST_F(SessionTest, NamesAreCutThenTrimmed) {
  lines[0] = "ABCDEFGHIJKLMNOPQRSTUVWX YZ";  // 27 characters: the cut leaves a blank at the end
  lines[2] = "Sysop \xe9\xe9";               // high bytes at the end go
  lines[3] = std::string(45, 'G');
  lines[14] = "7/4/76 ";  // the birth date is not trimmed
  load();
  EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWX", rt.session.caller_name);
  EXPECT_STREQ("Sysop", rt.session.sysop_name);
  EXPECT_EQ(std::string(40, 'G'), rt.session.guru_name);
  EXPECT_STREQ("7/4/76 ", rt.session.birth_date);
}

TEST_F(SessionTest, NumbersAreCutToTheirFieldWidth) {
  lines[7] = "257";    // node number, 8 bits
  lines[8] = "86400";  // seconds left: a whole day for a caller exempt from time limits
  lines[12] = "-1";    // level, 8 bits
  lines[30] = "-1";    // carrier address, 32 bits
  load();
  EXPECT_EQ(1, rt.session.node_number);
  EXPECT_EQ(86400u, rt.session.time_left);
  EXPECT_EQ(255, rt.session.security_level);
  EXPECT_EQ(0xFFFFFFFFu, rt.session.carrier_word_addr);
}

TEST_F(SessionTest, ProgramCountDecidesWhereTheExpiryIs) {
  lines.erase(lines.begin() + 32, lines.end());
  lines[31] = "0";
  for (int i = 0; i < 4; ++i) lines.push_back("x");
  lines.push_back("ffffffff");
  load();
  EXPECT_EQ(0, rt.session.program_count);
  EXPECT_TRUE(rt.session.program_names.empty());
  EXPECT_EQ(0xFFFFFFFFu, rt.session.expiry_time);
}

// A drop file that ends before a line the door reads is a start-up
// failure: before, its missing lines read as empty, and a caller with no
// time left was put out at the first key.
TEST_F(SessionTest, DropFileEndingBeforeALineTheDoorReadsEndsTheStart) {
  struct cut_case {
    size_t lines;  // kept of the 43 (N = 2)
    int missing;   // the line named, 0 when the file loads
  };
  const cut_case cases[] = {
      {0, 1},    // an empty file
      {8, 9},    // after this node's number
      {31, 32},  // before the count of program names
      {33, 34},  // within the program names
      {38, 39},  // before the expiry
      {39, 0},   // the expiry is the last line read; the five after it are not needed
  };
  const std::vector<std::string> whole = lines;
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.lines);
    lines.assign(whole.begin(), whole.begin() + long(c.lines));
    write_drop_file();
    plat_close(rt.session.node_file);
    rt.session.node_file = -1;
    exit_capture result = run_to_exit(rt, [&] { load_session(rt); });
    if (c.missing == 0) {
      EXPECT_TRUE(result.returned);
      continue;
    }
    EXPECT_EQ(1, result.exit_code);
    EXPECT_BYTES_EQ("Error reading " + root + "/node1/XTRN.DAT: it ends before line " +
                        std::to_string(c.missing) + "\r\r\n",
                    result.output);
  }
}

// Today's host writes paths of any length: a line is one value however
// long it is, and every later line stays in its place.
TEST_F(SessionTest, LongLinesAreOneValueEach) {
  const std::string long_control = root + "/" + std::string(90, 'c') + "/";
  std::filesystem::create_directories(long_control);
  std::filesystem::copy_file(root + "/ctrl/NODE.DAB", long_control + "NODE.DAB");
  lines[1] = std::string(80, 'r');      // passed over; 80 and its line feed
  lines[4] = long_control;              // control directory, over 80 characters
  lines[37] = std::string(20000, 'p');  // the line before the expiry, past the longest kept
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    line_end = end;
    load();
    EXPECT_EQ(long_control, rt.session.control_path);
    EXPECT_STREQ("Sam Sysop", rt.session.sysop_name);
    EXPECT_EQ(2, rt.session.node_number);
    EXPECT_EQ(3600u, rt.session.time_left);
    EXPECT_EQ(0x2E6F3A80u, rt.session.expiry_time);
    plat_close(rt.session.node_file);
    rt.session.node_file = -1;
  }
}

TEST_F(SessionTest, IntrsbbsReplacesTheCarrierAddressAndIsConsumed) {
  write("node1/INTRSBBS.DAT", "  987654\r\nmore\r\n");
  load();
  EXPECT_EQ(987654u, rt.session.carrier_word_addr);
  EXPECT_FALSE(exists("node1/INTRSBBS.DAT"));
  plat_close(rt.session.node_file);

  load();  // gone now: line 31 stands
  EXPECT_EQ(12345678u, rt.session.carrier_word_addr);
}

TEST_F(SessionTest, HostFilesInLowerCase) {
  std::system(("cd " + root +
               " && mv ctrl/NODE.DAB ctrl/node.dab && mv data/USER data/user && "
               "mv data/user/NAME.DAT data/user/name.dat")
                  .c_str());
  write_drop_file();
  std::rename((root + "/node1/XTRN.DAT").c_str(), (root + "/node1/xtrn.dat").c_str());
  write("node1/intrsbbs.dat", "55\r\n");
  load_session(rt);
  EXPECT_STREQ("JOHN Q CALLER", rt.session.caller_name);
  EXPECT_EQ(55u, rt.session.carrier_word_addr);
  EXPECT_FALSE(exists("node1/intrsbbs.dat"));
  EXPECT_GE(rt.session.node_file, 0);
}

struct name_file_case {
  const char* name;
  std::string bytes;
  uint8_t name_length;
};

TEST_F(SessionTest, NameLengthFromTheFirstRecord) {
  const name_file_case cases[] = {
      {"25-byte names", "SYSOP" + std::string(20, '\3') + "\r\nNEXT", 25},
      {"30-byte names", "SYSOP" + std::string(25, '\3') + "\r\n", 30},
      {"empty file", "", 30},
      {"shorter than 26 bytes", "SYSOP" + std::string(20, '\3'), 30},
  };
  for (const name_file_case& c : cases) {
    SCOPED_TRACE(c.name);
    write("data/USER/NAME.DAT", c.bytes);
    plat_close(rt.session.node_file);
    load();
    EXPECT_EQ(c.name_length, rt.session.name_length);
  }
}

// ---- Start-up failures ----------------------------------------------------

TEST_F(SessionTest, MissingDropFileIsFatalError004) {
  std::string path = root + "/node1/XTRN.DAT";
  exit_capture result = run_to_exit(rt, [&] { load_session(rt); });
  EXPECT_EQ(1, result.exit_code);
  EXPECT_BYTES_EQ(
      "TOLLDOOR - Release: 2.0 \xE0lpha\r\r\n"
      "\r\r\nFATAL ERROR #004 - Unable To Open \"" +
          path +
          "\""
          "\r\r\nHow To Solve This: Make sure the SBBSNODE is set to the proper directory"
          "\r\r\n                   or make sure the XTRN.DAT file is being made by SBBS"
          "\r\r\n                   and is being placed in the NODE directory by SBBS"
          "\r\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\r\n",
      result.output);
}

TEST_F(SessionTest, MissingNodeFileEndsThroughTerminalOutput) {
  std::remove((root + "/ctrl/NODE.DAB").c_str());
  write_drop_file();
  exit_capture result = run_to_exit(rt, [&] { load_session(rt); });
  EXPECT_EQ(1, result.exit_code);
  // The attribute reset comes first: the session had started the terminal.
  EXPECT_BYTES_EQ(RESET + "\r\r\n\aError opening " + root + "/node1/../ctrl/NODE.DAB\r\r\n",
                  result.output);
}

TEST_F(SessionTest, MissingNameFileEndsWithItsPath) {
  std::remove((root + "/data/USER/NAME.DAT").c_str());
  lines[9] = "N";
  write_drop_file();
  exit_capture result = run_to_exit(rt, [&] { load_session(rt); });
  EXPECT_EQ(1, result.exit_code);
  EXPECT_BYTES_EQ("\r\r\n\aError opening " + root + "/node1/../data/USER/NAME.DAT\r\r\n",
                  result.output);
}

}  // namespace
