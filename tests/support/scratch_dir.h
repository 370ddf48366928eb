// A new empty directory for one test, removed with everything in it when the
// scratch_dir goes away, unless the environment variable
// TOLLDOOR_KEEP_SCRATCH is set (to anything): then its path is printed on
// stderr and it is left for inspection.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace support {

class scratch_dir {
 public:
  // Creates <parent>/tolldoor-<tag>-XXXXXX; parent defaults to $TMPDIR (or
  // /tmp). Throws std::runtime_error when it cannot.
  explicit scratch_dir(std::string_view tag, std::string_view parent = {});
  scratch_dir(scratch_dir&& other) noexcept : root_(std::move(other.root_)) { other.root_.clear(); }
  scratch_dir& operator=(scratch_dir&&) = delete;
  scratch_dir(const scratch_dir&) = delete;
  ~scratch_dir();

  const std::string& root() const { return root_; }   // absolute, no trailing '/'
  std::string path(std::string_view relative) const;  // root + "/" + relative

 private:
  std::string root_;
};

}  // namespace support
