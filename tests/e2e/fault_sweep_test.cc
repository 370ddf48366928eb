// The door and tolldoor-codes killed, or failed, at each of their system
// calls in turn. An operation (a sale, an import by the tool, an import by
// key @) is first traced whole to learn its calls; then, for each call, a
// fresh tree runs it again under strace's fault injection:
//
//   kill sweep:  SIGKILL just before the call (inject=NAME:signal=KILL:when=K)
//   error sweep: the call fails with EIO, then with ENOSPC, at every call
//                that writes (a write, sync, rename, link, unlink, truncate,
//                or an open that creates)
//
// and then the next tolldoor-codes command and the next door. Afterwards
// every code must be in exactly one place (see sweep_world.h), nothing torn,
// and the next door must work. A failed call must be reported (the error
// log, or the tool's stderr and exit code) unless the outcome is the one of
// a run without the fault, and a failed sync always. Each sweep prints its
// table: points tried, safe, lost, doubled, broken, unreported, excused.
//
// The one excuse: MODUSER.DAT's rename. The host reads MODUSER.DAT once the
// door has ended, killed or not, and may take it away before the next door
// starts; so a record of the sale marked just before the rename (or left
// unmarked just after it) cannot tell the next door for sure whether the
// level was granted. Killed at the calls next to the rename (the one before
// it, the rename, the one after it), and at no more than two of them, the
// sale may come out granted with its code back in the list, or logged
// without MODUSER.DAT, as long as the code is in exactly one place.
// Anywhere else such an outcome counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/sweep_world.h"

namespace {

using namespace sweep;

// One system call of a traced run, as strace -y wrote it.
struct traced_call {
  std::string name;
  int nth = 0;       // the how-manieth call of that name (from 1), as inject's when= counts
  std::string text;  // the line, with the paths of its file descriptors
};

std::vector<traced_call> read_trace(const std::string& path) {
  std::vector<traced_call> calls;
  std::map<std::string, int> seen;
  for (const std::string& line : split_lines(read_file(path))) {
    // "PID name(args) = result"; signals, exits and resumptions are no calls.
    size_t blank = line.find(' ');
    size_t start = blank == std::string::npos ? blank : line.find_first_not_of(' ', blank);
    if (start == std::string::npos) continue;
    std::string rest = line.substr(start);
    size_t open = rest.find('(');
    if (open == std::string::npos || open == 0 || rest[0] == '<' || rest[0] == '-' ||
        rest[0] == '+')
      continue;
    std::string name = rest.substr(0, open);
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; }))
      continue;
    calls.push_back({name, ++seen[name], rest});
  }
  return calls;
}

bool writes(const traced_call& c) {
  static const char* const names[] = {"write",    "writev",    "pwrite64",        "pwritev",
                                      "fsync",    "fdatasync", "sync_file_range", "rename",
                                      "renameat", "renameat2", "ftruncate",       "fallocate",
                                      "link",     "linkat",    "unlink",          "unlinkat",
                                      "mkdir",    "mkdirat"};
  if (std::find(std::begin(names), std::end(names), c.name) != std::end(names)) return true;
  return (c.name == "openat" || c.name == "open" || c.name == "creat") &&
         c.text.find("O_CREAT") != std::string::npos;
}

bool is_sync(const std::string& name) {
  return name == "fsync" || name == "fdatasync" || name == "sync_file_range";
}

// A call on the channel a failure would be reported through: the caller's
// terminal, the tool's output, the error log itself.
bool on_report_channel(const std::string& text) {
  for (const char* where : {"/dev/pts/", "/dev/ptmx", "pipe:[", "TOLLERR.LOG"})
    if (text.find(where) != std::string::npos) return true;
  return false;
}

bool renames_moduser(const std::string& text) {
  return text.rfind("rename", 0) == 0 && text.find("MODUSER.DAT") != std::string::npos;
}

// The calls next to MODUSER.DAT's rename (see the top of this file): call i
// of the run, the rename itself or the call just before or after it.
bool by_moduser_rename(const std::vector<traced_call>& calls, size_t i) {
  for (size_t j = i == 0 ? 0 : i - 1; j <= i + 1 && j < calls.size(); ++j)
    if (renames_moduser(calls[j].text)) return true;
  return false;
}

struct point {
  traced_call call;   // from the reference run
  std::string fault;  // strace's inject= expression
  bool kill = false;
  size_t index = 0;        // of the call in the reference run, from 1
  bool by_rename = false;  // a kill next to MODUSER.DAT's rename: may be excused
};

struct sweep_kind {
  const char* name;
  bool kill;
};

struct sweep_case {
  sweep_kind kind;
  const operation& (*op)();
  const char* label;
};
void PrintTo(const sweep_case& c, std::ostream* os) { *os << c.label; }

// What the reference run of an operation leaves: the sale granted and
// logged; the ID file's codes in the list and the file gone.
void expect_done(const operation& op, const placement& p) {
  ASSERT_EQ(0, p.lost()) << p.describe();
  ASSERT_EQ(0, p.doubled()) << p.describe();
  ASSERT_TRUE(p.corrupt.empty()) << p.describe();
  if (op.sells) {
    ASSERT_TRUE(p.granted);
    ASSERT_EQ(std::vector<std::string>{"the revenue log"}, p.places.at(SOLD_CODE));
    ASSERT_EQ(1, p.telegrams_of_sale);
  } else {
    ASSERT_EQ(std::vector<std::string>{"the $10 list"}, p.places.at("NEW0001"));
  }
}

class FaultSweep : public ::testing::TestWithParam<sweep_case> {
 protected:
  void SetUp() override {
    std::string why;
    if (!strace_works(why)) GTEST_SKIP() << why;
  }

  std::vector<std::string> strace_prefix(const std::string& trace, const std::string& fault) {
    std::vector<std::string> prefix = {"strace", "-f", "-qq", "-y", "-o", trace};
    if (!fault.empty()) prefix.insert(prefix.end(), {"-e", "inject=" + fault});
    return prefix;
  }

  outcome try_point(const operation& op, const point& pt, const placement& reference) {
    scratch_dir dir("sweep");
    bbs tree{dir.root()};
    lay_out_tree(tree);
    std::string trace = dir.path("trace");
    op_result ran = run_operation(tree, op, strace_prefix(trace, pt.fault));
    // The call the fault met in this run.
    std::vector<traced_call> calls = read_trace(trace);
    std::string met;
    for (size_t i = 0; i < calls.size(); ++i) {
      bool hit = pt.kill ? calls[i].name == pt.call.name && calls[i].nth == pt.call.nth
                         : calls[i].text.find("(INJECTED)") != std::string::npos;
      if (hit) {
        met = calls[i].text;
        break;
      }
    }
    bool reported = op.runs == program::codes_tool
                        ? !ran.errors.empty() && ran.status != exited_with(0)
                        : std::filesystem::exists(tree.error_log());
    std::string next = run_next(tree, op);
    placement after = look(tree, op);

    outcome o;
    std::string at = "call " + std::to_string(pt.index) + ", " + pt.fault + " at " +
                     (met.empty() ? "(not reached)" : escape_bytes(met)) + ": ";
    o.v = verdict_of(after, next, ran.hung, pt.by_rename);
    if (o.v == verdict::safe && !pt.kill && !met.empty() && !on_report_channel(met) &&
        (is_sync(pt.call.name) || !after.same_outcome(reference)) && !reported) {
      o.v = verdict::unreported;
      o.detail = at + "not reported; the outcome: " + after.describe();
      return o;
    }
    if (o.v != verdict::safe)
      o.detail = at + after.describe() + (ran.hung ? "the door hung; " : "") + next;
    return o;
  }
};

TEST_P(FaultSweep, EveryCodeInExactlyOnePlace) {
  const sweep_case& c = GetParam();
  const operation& op = c.op();

  // The reference run: the operation whole, traced, which gives the calls.
  scratch_dir dir("sweep-reference");
  bbs tree{dir.root()};
  lay_out_tree(tree);
  std::string trace = dir.path("trace");
  op_result ran = run_operation(tree, op, strace_prefix(trace, ""));
  ASSERT_EQ(exited_with(0), ran.status) << escape_bytes(ran.shown) << escape_bytes(ran.errors);
  ASSERT_EQ("", run_next(tree, op));
  placement reference = look(tree, op);
  expect_done(op, reference);
  if (HasFatalFailure()) return;
  std::vector<traced_call> calls = read_trace(trace);
  ASSERT_GT(calls.size(), 30u) << "the trace holds too few calls to be the operation's";

  std::vector<point> points;
  for (size_t i = 0; i < calls.size(); ++i) {
    const traced_call& call = calls[i];
    std::string when = ":when=" + std::to_string(call.nth);
    if (c.kind.kill)
      points.push_back(
          {call, call.name + ":signal=KILL" + when, true, i + 1, by_moduser_rename(calls, i)});
    else if (writes(call))
      for (const char* error : {"EIO", "ENOSPC"})
        points.push_back({call, call.name + ":error=" + error + when, false, i + 1, false});
  }

  std::vector<outcome> outcomes = sweep_points(
      points.size(), [&](size_t i) { return try_point(op, points[i], reference); },
      [&](size_t i) { return points[i].fault; },
      std::string(c.kind.name) + " sweep of the " + op.name);
  for (verdict v : {verdict::lost, verdict::doubled, verdict::broken, verdict::unreported})
    EXPECT_EQ(0, count_of(outcomes, v)) << verdict_name(v) << " points (listed above)";
  EXPECT_LE(count_of(outcomes, verdict::excused), 2)
      << "more points by MODUSER.DAT's rename than the one or two excused";
}

const sweep_kind KILL{"kill", true};
const sweep_kind ERRORS{"error", false};

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep,
                         ::testing::Values(sweep_case{KILL, sale, "KillSale"},
                                           sweep_case{KILL, tool_import, "KillToolImport"},
                                           sweep_case{KILL, key_import, "KillKeyImport"},
                                           sweep_case{ERRORS, sale, "ErrorSale"},
                                           sweep_case{ERRORS, tool_import, "ErrorToolImport"},
                                           sweep_case{ERRORS, key_import, "ErrorKeyImport"}),
                         [](const ::testing::TestParamInfo<sweep_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
