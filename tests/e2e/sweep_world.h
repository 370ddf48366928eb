// What the fault sweeps share: a BBS tree (a scratch copy of the sample
// tree, or one on a small disk of its own), the operations run on it by
// scripted keys or arguments, and the check of the codes on disk once the
// next door (or tolldoor-codes command) has run.
//
// The check: every code of the tree's lists and ID file is in exactly one
// place: in a code list, in one line of the revenue log (a granted sale:
// MODUSER.DAT in place), or still in its ID file. Never twice, never
// nowhere; no list, log, MODUSER.DAT or ID file torn or glued.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace sweep {

using namespace support;

// The caller's code sold by the sale, from the sample's $10 list.
inline const std::string SOLD_CODE = "86U5ZLB";
// The ID file the imports take, with codes of its own.
inline const std::string ID_FILE = "SID12345.TAB";
inline const std::string ID_CODES = "NEW0001\r\nNEW0002\r\nNEW0003\r\n";

// Paths of one BBS tree laid out as the sample tree.
struct bbs {
  std::string root;
  std::string door_dir() const { return root + "/door"; }
  std::string node_dir(int node) const { return root + "/node" + std::to_string(node); }
  std::string moduser(int node) const { return node_dir(node) + "/MODUSER.DAT"; }
  std::string error_log() const { return door_dir() + "/TOLLERR.LOG"; }
};

// Copies the sample tree to `root` (which exists), nodes 1 and 2 on plain
// terminals, with the ID file of the imports in the door's directory.
void lay_out_tree(const bbs& tree);

// A step of a caller's script: wait for `wait`, then type `keys`.
struct step {
  std::string wait;
  std::string keys;
};

enum class program { door, codes_tool };

// One operation of the sweep, run from start to end.
struct operation {
  const char* name;
  program runs;
  bool sells;                     // a sale (else an import of ID_FILE)
  int node;                       // the door's node
  std::vector<std::string> args;  // tolldoor-codes' arguments
  std::vector<step> script;       // the door's keys
};

const operation& sale();         // node 2 buys SOLD_CODE at level 1, then Q
const operation& tool_import();  // tolldoor-codes import --price 10 ID_FILE
const operation& key_import();   // the sysop on node 1: key @, ID_FILE, Q

// How a run of an operation went.
struct op_result {
  std::string shown;   // the door's screen output, or the tool's stdout
  std::string errors;  // the tool's stderr
  exit_status status;
  bool hung = false;  // still running at the end of its time: hung up, then killed
};

// Runs the operation, its program started as `prefix` + the program's own
// argv (prefix: strace and its options, or nothing). The script answers
// pauses it did not expect; when the door stalls or ends off the script,
// the line is hung up.
op_result run_operation(const bbs& tree, const operation& op,
                        const std::vector<std::string>& prefix = {});

// The next door: the sysop on node 1, who quits at the menu; and, after an
// import by the tool, the next tolldoor-codes command first. After an
// import, an ID file still there is then imported again. Empty when the
// next door (and command) worked, else what went wrong.
std::string run_next(const bbs& tree, const operation& op);

// Where each code is, and what is wrong with the tree.
struct placement {
  std::map<std::string, std::vector<std::string>> places;  // code -> places it was found in
  bool sale = false;                                       // the tree's operation was a sale
  bool granted = false;              // MODUSER.DAT of the sale's node is in place
  std::vector<std::string> corrupt;  // files torn, glued or holding what they should not
  int telegrams_of_sale = 0;         // telegram lines of the sale of the sold code

  bool logged() const;  // the sale's code is in the revenue log
  int lost() const;     // codes in no place (or a logged sale's telegram)
  int doubled() const;  // codes in more than one (or two log lines, telegrams)
  // The sale is recorded as granted where MODUSER.DAT is not, or the
  // other way round (a code put back with its level granted).
  bool grant_mismatch() const;
  bool same_outcome(const placement& other) const;
  std::string describe() const;  // the faults, for a failure message
};

// Reads the tree after `op`: the code lists, the revenue log, the ID file,
// the sale's MODUSER.DAT and the sysop's telegrams.
placement look(const bbs& tree, const operation& op);

// What a sweep found at one of its points: the codes, the tree and the
// next door as the point left them (safe, lost, doubled, broken), or what
// the sweep itself asks of it besides (a failure not reported, a done
// operation not on record), or an outcome it excuses.
enum class verdict { safe, lost, doubled, broken, unreported, untold, excused };
constexpr int VERDICTS = 7;
const char* verdict_name(verdict v);

struct outcome {
  verdict v = verdict::safe;
  std::string detail;
};

// The verdict on a tree after an operation cut off and the next run
// (`next`: what run_next said; `hung`: the operation's program hung):
// lost, doubled, broken or safe. `excusable`: the point is one where the
// sale may come out granted and not logged or the other way round, which
// is then excused when that is all that is wrong.
verdict verdict_of(const placement& after, const std::string& next, bool hung, bool excusable);

// Tries every point of a sweep, `try_point(i)` for i below `count`, a few
// at a time; an exception is a broken point, `label(i)` naming it. Then
// prints the table of verdicts under `title` (the points called `points`)
// and each point not safe.
std::vector<outcome> sweep_points(size_t count, const std::function<outcome(size_t)>& try_point,
                                  const std::function<std::string(size_t)>& label,
                                  const std::string& title, const char* points = "points");
int count_of(const std::vector<outcome>& outcomes, verdict v);

// True when strace can trace and inject faults here; else *why says what
// is missing, for a test to skip with.
bool strace_works(std::string& why);

// Every code of the sample's lists and of the ID file.
std::vector<std::string> all_codes();

}  // namespace sweep
