// A small file system of its own for tests of a full disk: a tmpfs mounted
// over a directory of the test (it needs root; `why` says what failed
// otherwise, for GTEST_SKIP). Unmounted when dropped, even while a process
// still has its current directory in it.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

struct small_disk {
  std::string path;
  bool mounted = false;
  std::string why;  // when not mounted

  small_disk(const std::string& at, size_t bytes) : path(at) {
    mkdir(at.c_str(), 0755);
    std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted = true;
    else
      why = "cannot mount a small tmpfs at " + at + ": " + strerror(errno);
  }
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;
  ~small_disk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }

  // Takes all the room that is left with one file, so that the next write
  // of any size fails; returns the bytes it took.
  size_t fill(const std::string& name = ".filler") const {
    int fd = open((path + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return 0;
    static const char block[4096] = {};
    size_t taken = 0;
    for (size_t size = sizeof block; size > 0;) {
      ssize_t wrote = write(fd, block, size);
      if (wrote > 0)
        taken += size_t(wrote);
      else
        size /= 2;  // the last blocks: smaller writes until none fits
    }
    close(fd);
    return taken;
  }
};
