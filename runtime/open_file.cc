#include "runtime/open_file.h"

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
