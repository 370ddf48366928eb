#include "runtime/file_replace.h"

#include <memory>

namespace {

constexpr size_t COPY_BLOCK = size_t(1) << 20;  // bytes moved per read of a file copied whole

void discard(replacement_file& file) {
  file.file.reset();
  if (!file.path.empty()) plat_unlink(file.path);
  file.path.clear();
}

}  // namespace

file_descriptor open_for_reading(std::string_view path, plat_error* error) {
  return file_descriptor(plat_open(path, PLAT_READ, PLAT_DENY_NONE, error));
}

bool read_all(int fd, std::string& bytes) {
  bytes.clear();
  int64_t length = plat_file_length(fd);
  if (length < 0) return false;
  // Room for the whole file and one byte more, so that the end is seen
  // without growing the buffer; it grows only for a file that grew.
  bytes.resize(size_t(length) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    long got = plat_read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    filled += size_t(got);
  }
  bytes.resize(filled);
  return true;
}

plat_error read_whole_file(std::string_view path, std::string& bytes) {
  bytes.clear();
  plat_error error = PLAT_OK;
  file_descriptor file = open_for_reading(path, &error);
  if (!file.is_open()) return error;
  return read_all(file.fd, bytes) ? PLAT_OK : PLAT_FAILED;
}

replacement_file::~replacement_file() { discard(*this); }

bool replacement_begin(replacement_file& file, std::string_view base) {
  discard(file);
  file.file.reset(plat_create_unique(base, &file.path, nullptr));
  if (!file.file.is_open()) {
    file.path.clear();
    return false;
  }
  return true;
}

bool replacement_append(replacement_file& file, std::string_view bytes) {
  if (!file.file.is_open()) return false;
  if (bytes.empty() || plat_write(file.file.fd, bytes.data(), bytes.size()) == long(bytes.size()))
    return true;
  discard(file);
  return false;
}

bool replacement_append_file(replacement_file& file, int fd) {
  // Not zero-filled: every byte written is one just read.
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(COPY_BLOCK);
  for (;;) {
    long got = plat_read(fd, block.get(), COPY_BLOCK);
    if (got == 0) return true;
    if (got < 0) {
      discard(file);
      return false;
    }
    if (!replacement_append(file, std::string_view(block.get(), size_t(got)))) return false;
  }
}

bool replacement_finish(replacement_file& file) {
  if (!file.file.is_open()) return false;
  if (plat_fsync(file.file.fd)) {
    file.file.reset();
    return true;
  }
  discard(file);
  return false;
}

bool replacement_write(replacement_file& file, std::string_view base, std::string_view bytes) {
  return replacement_begin(file, base) && replacement_append(file, bytes) &&
         replacement_finish(file);
}

plat_error replacement_install(replacement_file& file, std::string_view target, unsigned flags) {
  if (file.file.is_open() && !replacement_finish(file)) return PLAT_FAILED;
  if (file.path.empty()) return PLAT_FAILED;
  plat_error error = plat_rename(file.path, target, flags);
  if (error != PLAT_OK) {
    discard(file);
    return error;
  }
  file.path.clear();  // it is the target now
  // Until the directory is on disk the rename may be undone by a power
  // cut: an install whose directory cannot be flushed has failed.
  return plat_fsync_directory_of(target) ? PLAT_OK : PLAT_NOT_DURABLE;
}

bool replace_file(std::string_view target, std::string_view base, std::string_view bytes) {
  replacement_file file;
  return replacement_write(file, base, bytes) && replacement_install(file, target) == PLAT_OK;
}
