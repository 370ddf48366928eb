#include "files.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// errno of the latest failure (files_failure_reason).
int last_failure = 0;

// Keeps `error` as the latest failure; always false, for returning.
bool failed(int error) {
  last_failure = error;
  return false;
}

// Closes a descriptor when it goes out of scope.
struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) close(fd);
  }
};

bool read_all(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) return true;
    bytes.append(buffer, size_t(got));
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failed(errno);
    bytes.remove_prefix(size_t(put));
  }
  return true;
}

}  // namespace

bool files_read(const std::string& path, std::string& bytes, file_keeps& keeps) {
  // Not blocking, so that a named pipe at the name cannot hold the open
  // until some writer comes. Only a file is a log: it is renamed afterwards,
  // and a device such as /dev/zero would be read without end.
  fd_guard file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return failed(errno);
  struct stat info {};
  if (fstat(file.fd, &info) != 0) return failed(errno);
  if (S_ISDIR(info.st_mode)) return failed(EISDIR);
  if (!S_ISREG(info.st_mode)) return failed(ENXIO);
  fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  keeps.mode = info.st_mode & 0777;
  keeps.owner = info.st_uid;
  keeps.group = info.st_gid;
  bytes.clear();
  return read_all(file.fd, bytes);
}

bool files_write_new(const std::string& path, std::string_view bytes, const file_keeps& keeps) {
  // Removing the old file first and creating exclusively means a link left
  // under this name is replaced, not written through.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return failed(errno);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  bool ok = write_all(fd, bytes);
  // Root's copy would be root's, and the doors could no longer append to
  // the log it replaces.
  if (ok && geteuid() == 0 && fchown(fd, keeps.owner, keeps.group) != 0) ok = failed(errno);
  if (ok && fchmod(fd, keeps.mode) != 0) ok = failed(errno);
  if (ok && fsync(fd) != 0) ok = failed(errno);
  if (close(fd) != 0 && ok) ok = failed(errno);
  if (!ok) unlink(path.c_str());
  return ok;
}

bool files_rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 || failed(errno);
}

void files_sync_dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  fd_guard handle{open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (handle.fd >= 0) fsync(handle.fd);
}

bool files_same(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string files_current_dir() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "the current directory";
  return buffer;
}

const char* files_failure_reason() { return std::strerror(last_failure); }
