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

bool read_all(int fd, std::string& bytes, plat_error* error) {
  bytes.clear();
  int64_t length = plat_file_length(fd, error);
  if (length < 0) return false;
  // Room for the whole file and one byte more, so that the end is seen
  // without growing the buffer; it grows only for a file that grew.
  bytes.resize(size_t(length) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    long got = plat_read(fd, bytes.data() + filled, bytes.size() - filled, error);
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
  if (read_all(file.fd, bytes, &error)) return PLAT_OK;
  return plat_error_as(PLAT_FAILED, error);
}

replacement_file::~replacement_file() { discard(*this); }

bool replacement_begin(replacement_file& file, std::string_view base, plat_error* error) {
  discard(file);
  file.file.reset(plat_create_unique(base, &file.path, error));
  if (!file.file.is_open()) {
    file.path.clear();
    return false;
  }
  return true;
}

bool replacement_append(replacement_file& file, std::string_view bytes, plat_error* error) {
  if (!file.file.is_open()) return plat_fail(error, PLAT_FAILED);
  if (bytes.empty() ||
      plat_write(file.file.fd, bytes.data(), bytes.size(), error) == long(bytes.size()))
    return true;
  discard(file);
  return false;
}

bool replacement_append_file(replacement_file& file, int fd, plat_error* error) {
  // Not zero-filled: every byte written is one just read.
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(COPY_BLOCK);
  for (;;) {
    long got = plat_read(fd, block.get(), COPY_BLOCK, error);
    if (got == 0) return true;
    if (got < 0) {
      discard(file);
      return false;
    }
    if (!replacement_append(file, std::string_view(block.get(), size_t(got)), error)) return false;
  }
}

bool replacement_finish(replacement_file& file, plat_error* error) {
  if (!file.file.is_open()) return plat_fail(error, PLAT_FAILED);
  if (plat_fsync(file.file.fd, error)) {
    file.file.reset();
    return true;
  }
  discard(file);
  return false;
}

bool replacement_write(replacement_file& file, std::string_view base, std::string_view bytes,
                       plat_error* error) {
  return replacement_begin(file, base, error) && replacement_append(file, bytes, error) &&
         replacement_finish(file, error);
}

plat_error replacement_install(replacement_file& file, std::string_view target, unsigned flags) {
  plat_error error = PLAT_OK;
  if (file.file.is_open() && !replacement_finish(file, &error)) return error;
  if (file.path.empty()) return PLAT_FAILED;
  error = plat_rename(file.path, target, flags);
  if (error != PLAT_OK) {
    discard(file);
    return error;
  }
  file.path.clear();  // it is the target now
  // Until the directory is on disk the rename may be undone by a power
  // cut: an install whose directory cannot be flushed has failed.
  if (plat_fsync_directory_of(target, &error)) return PLAT_OK;
  return plat_error_as(PLAT_NOT_DURABLE, error);
}

bool replace_file(std::string_view target, std::string_view base, std::string_view bytes,
                  plat_error* error) {
  replacement_file file;
  if (!replacement_write(file, base, bytes, error)) return false;
  plat_error installed = replacement_install(file, target);
  return installed == PLAT_OK || plat_fail(error, installed);
}
