// Another process that deletes a lock file again and again, as a sysop
// clearing "stale" lock files might, until it is dropped: the door must
// not depend on its lock files being left alone.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

struct lock_file_deleter {
  pid_t pid = -1;
  lock_file_deleter(const std::string& lock_file, std::chrono::microseconds period) {
    pid = fork();
    if (pid == 0) {
      for (;;) {
        unlink(lock_file.c_str());
        usleep(useconds_t(period.count()));
      }
    }
  }
  ~lock_file_deleter() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  lock_file_deleter(const lock_file_deleter&) = delete;
  lock_file_deleter& operator=(const lock_file_deleter&) = delete;
};
