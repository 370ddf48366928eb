#include "store/pending_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// What the recoveries below were handed, in order.
std::vector<std::string> recovered;

// Done unless the record says it fails.
bool recover(visit_runtime&, std::string_view lines, const std::string&, uint32_t) {
  recovered.emplace_back(lines);
  return lines.find("fails") == std::string_view::npos;
}

class LeftRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recovered.clear();
    old_dir = fs::current_path();
    fs::current_path(dir.root());
  }
  void TearDown() override { fs::current_path(old_dir); }
  // A record whose program died: nobody holds its lock.
  void left(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path(name), std::ios::binary) << bytes;
  }
  bool exists(const std::string& name) { return fs::exists(dir.path(name)); }

  support::scratch_dir dir{"left-records"};
  visit_runtime rt;  // what the recoveries are handed to log and tell with
  fs::path old_dir;
};

// The records know no feature: each goes to the recovery of its kind, in
// the order their work began, and is deleted only when that finished it; a
// kind nobody recovers, or a first line of no kind, is left alone; a record
// without one whole line announces nothing begun and goes.
TEST_F(LeftRecordsTest, EachRecordGoesToItsKindsRecoveryInTheOrderItsWorkBegan) {
  left("TOLLPEND.101-1", "sale 200 b\nmore\n");
  left("TOLLPEND.102-1", "import 100 a\n");
  left("TOLLPEND.103-1", "other 50 c\n");
  left("TOLLPEND.104-1", "sale 300 torn before its LF");
  left("TOLLPEND.105-1", "sale 150 fails\n");
  left("TOLLPEND.106-1", "sale soon x\n");
  left("TOLLPEND.107-1", "sale 250 cut\nits second li");
  const record_recovery recoveries[] = {{"sale", recover}, {"import", recover}};
  finish_left_records(rt, recoveries, 0);
  EXPECT_EQ((std::vector<std::string>{"import 100 a\n", "sale 150 fails\n", "sale 200 b\nmore\n",
                                      "sale 250 cut\n"}),
            recovered);
  EXPECT_FALSE(exists("TOLLPEND.101-1"));
  EXPECT_FALSE(exists("TOLLPEND.102-1"));
  EXPECT_TRUE(exists("TOLLPEND.103-1"));   // no recovery of its kind
  EXPECT_FALSE(exists("TOLLPEND.104-1"));  // nothing announced
  EXPECT_TRUE(exists("TOLLPEND.105-1"));   // its recovery could not finish it
  EXPECT_TRUE(exists("TOLLPEND.106-1"));   // no start second
  EXPECT_FALSE(exists("TOLLPEND.107-1"));
}

// A record this process owns is settled by the recovery it is given, and
// deleted once that finished it.
TEST_F(LeftRecordsTest, OwnRecordIsSettledThroughTheGivenRecovery) {
  pending_record record;
  ASSERT_TRUE(pending_begin(record, "sale 7 fails", DISCARD_ERROR));
  std::string path = record.path;
  EXPECT_FALSE(settle_pending_record(rt, record, recover, 0));
  EXPECT_TRUE(fs::exists(path));
  ASSERT_TRUE(pending_begin(record, "sale 8 ok", DISCARD_ERROR));
  ASSERT_TRUE(pending_mark(record, "next", DISCARD_ERROR));
  path = record.path;
  EXPECT_TRUE(settle_pending_record(rt, record, recover, 0));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ((std::vector<std::string>{"sale 7 fails\n", "sale 8 ok\nnext\n"}), recovered);
}

}  // namespace
