// A private copy of the sample BBS tree for one test, so that a test may
// let the door consume codes, write logs and change files freely.
//
//   root/door/    the door's directory (TOLLDOOR.CFG, TABSTEXT.DAT, level
//                 files, code lists, information file); the door's cwd
//   root/node1/   xtrn.dat of the sysop (level 90, user 1)
//   root/node2/   xtrn.dat of an ordinary caller (level 20, user 2)
//   root/ctrl/    node.dab (5 nodes)
//   root/data/    user/name.dat and an empty msgs/
//
// The copy is a scratch_dir: removed when it goes away, unless
// TOLLDOOR_KEEP_SCRATCH is set.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/door_process.h"
#include "tests/support/scratch_dir.h"

namespace support {

// Paths of the source and build trees and of the programs, fixed when the
// tests are built.
std::string source_dir();    // the repository
std::string sample_dir();    // the shipped sample tree, never changed by tests
std::string door_path();     // the door program, build/tolldoor
std::string logconv_path();  // the log converter, build/logconv
std::string codes_path();    // the sysop's code-list tool, build/tolldoor-codes

class scratch_tree : public scratch_dir {
 public:
  scratch_tree() : scratch_dir("test") {}  // empty; make_scratch_tree fills it

  std::string door_dir() const { return path("door"); }
  std::string node_dir(int node) const { return path("node" + std::to_string(node)); }
  std::string ctrl_dir() const { return path("ctrl"); }
  std::string data_dir() const { return path("data"); }
};

// Copies the sample tree into a new directory under $TMPDIR (or /tmp) and
// creates data/msgs/. Throws std::runtime_error on failure.
scratch_tree make_scratch_tree();

// Options that start the door in `tree`'s door directory with `node_arg` as
// its only argument (relative to the door directory, like "../node1/", or
// absolute), and with SBBSNODE removed from its environment.
process_options door_options(const scratch_tree& tree, std::string node_arg = "../node1/",
                             io_mode mode = io_mode::pty);

}  // namespace support
