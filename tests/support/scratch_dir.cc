/*
 * Makes a uniquely named directory and deletes it on destruction; root_ doubles as the mark of
 * ownership, and an empty one leaves nothing to remove.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

scratch_dir::scratch_dir(std::string_view tag, std::string_view parent) {
  std::string where(parent);
  if (where.empty()) {
    const char* tmp = getenv("TMPDIR");
    where = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = where + "/tolldoor-" + std::string(tag) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a scratch directory from " + pattern);
  // mkdtemp has filled in the X's in place, so pattern now holds the real name.
  root_ = fs::canonical(pattern).string();
}

scratch_dir::~scratch_dir() {
  if (root_.empty()) return;
  if (getenv("TOLLDOOR_KEEP_SCRATCH") != nullptr) {
    std::cerr << "scratch directory kept: " << root_ << "\n";
    return;
  }
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string scratch_dir::path(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

}  // namespace support
