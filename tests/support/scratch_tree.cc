#include "tests/support/scratch_tree.h"

#include <filesystem>

namespace support {

namespace fs = std::filesystem;

std::string source_dir() { return TOLLDOOR_SOURCE_DIR; }
std::string sample_dir() { return source_dir() + "/sample_bbs"; }
std::string door_path() { return TOLLDOOR_DOOR_PATH; }
std::string logconv_path() { return TOLLDOOR_LOGCONV_PATH; }
std::string codes_path() { return TOLLDOOR_CODES_PATH; }

scratch_tree make_scratch_tree() {
  scratch_tree tree;
  // Only the tree's directories: the files beside them (its README and
  // the script that writes it) are no part of a BBS.
  for (const auto& entry : fs::directory_iterator(sample_dir())) {
    if (!entry.is_directory()) continue;
    fs::copy(entry.path(), tree.path(entry.path().filename().string()),
             fs::copy_options::recursive);
  }
  fs::create_directories(tree.path("data/msgs"));
  return tree;
}

process_options door_options(const scratch_tree& tree, std::string node_arg, io_mode mode) {
  process_options options;
  options.argv = {door_path(), std::move(node_arg)};
  options.cwd = tree.door_dir();
  options.unset_env = {"SBBSNODE"};
  options.mode = mode;
  return options;
}

}  // namespace support
