#include "runtime/file_replace.h"

namespace {

void discard(replacement_file& file) {
  plat_close(file.fd);
  file.fd = -1;
  if (!file.path.empty()) plat_unlink(file.path);
  file.path.clear();
}

}  // namespace

replacement_file::~replacement_file() { discard(*this); }

bool replacement_write(replacement_file& file, std::string_view base, std::string_view bytes) {
  discard(file);
  file.fd = plat_create_unique(base, &file.path, nullptr);
  if (file.fd < 0) {
    file.path.clear();
    return false;
  }
  bool ok = plat_write(file.fd, bytes.data(), bytes.size()) == long(bytes.size()) &&
            plat_fsync(file.fd);
  plat_close(file.fd);
  file.fd = -1;
  if (!ok) discard(file);
  return ok;
}

plat_error replacement_install(replacement_file& file, std::string_view target) {
  if (file.path.empty()) return PLAT_FAILED;
  plat_error error = plat_rename(file.path, target);
  if (error != PLAT_OK) {
    discard(file);
    return error;
  }
  file.path.clear();  // it is the target now
  plat_fsync_directory_of(target);
  return PLAT_OK;
}

bool replace_file(std::string_view target, std::string_view base, std::string_view bytes) {
  replacement_file file;
  return replacement_write(file, base, bytes) && replacement_install(file, target) == PLAT_OK;
}
