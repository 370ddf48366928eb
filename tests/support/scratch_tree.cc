#include "tests/support/scratch_tree.h"

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

std::string source_dir() { return TOLLDOOR_SOURCE_DIR; }
std::string sample_dir() { return source_dir() + "/sample_bbs"; }
std::string door_path() { return TOLLDOOR_DOOR_PATH; }
std::string logconv_path() { return TOLLDOOR_LOGCONV_PATH; }
std::string codes_path() { return TOLLDOOR_CODES_PATH; }

scratch_tree::~scratch_tree() {
  if (root_.empty()) return;
  if (getenv("TOLLDOOR_KEEP_SCRATCH") != nullptr) {
    std::cerr << "scratch tree kept: " << root_ << "\n";
    return;
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string scratch_tree::path(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

scratch_tree make_scratch_tree() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/tolldoor-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a scratch directory from " + pattern);
  scratch_tree tree(fs::canonical(pattern).string());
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
