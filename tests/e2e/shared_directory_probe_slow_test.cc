// What one machine reads of a list that another machine keeps replacing,
// across the two mounts of a GlusterFS volume (tests/e2e/shared_volume),
// primitive by primitive: the evidence behind the manual's word that with
// the volume's default options no lock makes what a machine reads
// current, and that with the clients' caches off it does.
//
// A process on the second mount replaces the list by rename under the
// list's fcntl lock, writing a generation number into each new copy, and
// publishes the number in memory the two processes share before it lets
// the lock go. A process on the first mount then takes the same lock and
// reads the list one way per round, in turn:
//   by name          a fresh open of the list's name
//   through the lock the list's name opened, an fcntl lock taken on that
//                    file itself, the list read through it; while the lock
//                    fails on a file the name has left, the name is learnt
//                    anew by an exclusive create and opened again (the
//                    door's way)
//   after a create   an exclusive create of the name first (which a client
//                    checks with its server, past its cache of names), then
//                    a fresh open of it
// and counts the reads that found an older generation than the one the
// other machine had put there, and those that could not be made at all.
// The two take turns, so that every read follows exactly one rename. Each
// probe runs a few seconds; the writer is killed and the volume taken down
// on every way out.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tests/e2e/shared_volume.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Reading and replacing, per volume: PROBE_TIME, or longer on a slow
// machine until each way was read MIN_READS times, but never past
// PROBE_LIMIT.
constexpr auto PROBE_TIME = 6s;
constexpr auto PROBE_LIMIT = 30s;
constexpr auto TURN_TIMEOUT = 20s;  // one side's round, before the probe gives up
constexpr int READ_TRIES = 10;      // a read failed as moved is made again that often
constexpr int MIN_READS = 50;       // per way of reading, for a count to mean anything

enum read_way { BY_NAME, THROUGH_LOCK, AFTER_CREATE, READ_WAYS };
const char* const WAY_NAMES[READ_WAYS] = {"by name (fresh open)", "through the file it locked",
                                          "after an exclusive create"};

enum turn_of { WRITER, READER };

// Memory the two processes share: whose round it is, and the generation
// the writer renamed into place last (the truth a read is checked against).
struct probe_state {
  std::atomic<int> turn;
  std::atomic<uint64_t> generation;
  std::atomic<int> writer_retries;  // writes or renames failed and made again
  char writer_failure[256];         // set when the writer gave up
};

// What one way of reading found.
struct way_counts {
  int reads = 0;             // rounds read this way
  int behind = 0;            // read an older generation than the one in place
  uint64_t most_behind = 0;  // in renames
  int moved = 0;             // tries failed as moved (ESTALE or ENOENT), made again
  std::string first_moved;   // the first such failure
  int gave_up = 0;           // reads that failed as moved on every try
  std::string odd;           // the first read that no rename explains, if any
};

// A list copy: its generation, fixed width, so every copy is one size.
std::string copy_text(uint64_t generation) {
  char text[32];
  snprintf(text, sizeof text, "%020" PRIu64 "\n", generation);
  return text;
}

bool lock(int fd, short type) {
  struct flock l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLKW, &l) == 0;
}

bool await_turn(probe_state& s, turn_of mine, clock_type::time_point until) {
  while (s.turn.load() != mine) {
    if (clock_type::now() >= until) return false;
    usleep(50);
  }
  return true;
}

// The second machine: replaces `list` by rename under the lock of `lck`,
// a round at a time, until killed. Runs in a child process.
[[noreturn]] void replace_lists(probe_state& s, const std::string& lck, const std::string& list) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string temporary = list + ".new";
  int lock_fd = open(lck.c_str(), O_RDWR | O_CLOEXEC);
  auto fail = [&](const char* what) {
    snprintf(s.writer_failure, sizeof s.writer_failure, "%s: %s", what, strerror(errno));
    _exit(1);
  };
  if (lock_fd < 0) fail("open the lock file");
  for (uint64_t generation = 1;; ++generation) {
    if (!await_turn(s, WRITER, clock_type::now() + TURN_TIMEOUT)) fail("the reader's round");
    if (!lock(lock_fd, F_WRLCK)) fail("lock");
    std::string text = copy_text(generation);
    for (int tries = 0;; ++tries) {
      int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      bool done = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0 && close(fd) != 0) done = false;
      if (done && rename(temporary.c_str(), list.c_str()) == 0) break;
      if (tries == 20) fail("write and rename the new copy");
      s.writer_retries.fetch_add(1);
    }
    s.generation.store(generation);
    if (!lock(lock_fd, F_UNLCK)) fail("unlock");
    s.turn.store(READER);
  }
}

// One try at reading `list` the given way; the generation read in
// `*generation`. 0 when read, else the errno of the call that failed, or
// -1 when the exclusive create made the file (no file had the name).
int try_read_list(read_way way, const std::string& list, uint64_t* generation, std::string* text) {
  if (way == AFTER_CREATE) {
    int made = open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made >= 0) {
      close(made);
      return -1;
    }
    if (errno != EEXIST) return errno;
  }
  int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (way == THROUGH_LOCK && !lock(fd, F_RDLCK)) {
    int error = errno;
    close(fd);
    return error;
  }
  char bytes[64];
  ssize_t n = pread(fd, bytes, sizeof bytes, 0);
  int error = n < 0 ? errno : 0;
  close(fd);
  if (n < 0) return error;
  text->assign(bytes, size_t(n));
  *generation = strtoull(text->c_str(), nullptr, 10);
  return 0;
}

bool moved(int error) { return error == ESTALE || error == ENOENT; }

// Reads `list` the given way, trying again while a call fails because the
// name moved (as the door does); through the lock, the name is learnt anew
// by an exclusive create before each new try, as the door's check that the
// locked file still has the name does. Counts the failed tries in `c`.
int read_list(read_way way, const std::string& list, way_counts& c, uint64_t* generation,
              std::string* text) {
  int error = 0;
  for (int tries = 0; tries < READ_TRIES; ++tries) {
    error = try_read_list(way, list, generation, text);
    if (!moved(error)) return error;
    ++c.moved;
    if (c.first_moved.empty()) c.first_moved = strerror(error);
    if (way == THROUGH_LOCK) {
      int made = open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (made >= 0) {
        close(made);
        return -1;
      }
    }
  }
  return error;
}

// The writer's process, killed and reaped when dropped.
struct writer_process {
  pid_t pid = -1;
  ~writer_process() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct probe_result {
  way_counts ways[READ_WAYS];
  int rounds = 0;
  double seconds = 0;
  int writer_retries = 0;
  std::string failure;  // the probe itself could not run
};

// Reads on `volume`'s first mount what its second mount keeps replacing.
probe_result probe(const support::shared_volume& volume) {
  probe_result r;
  std::string dir = volume.mount(1) + "/probe", lck = dir + "/list.lck", list = dir + "/list";
  if (mkdir(dir.c_str(), 0755) != 0) {
    r.failure = "mkdir " + dir + ": " + strerror(errno);
    return r;
  }
  support::write_file(lck, "");
  support::write_file(list, copy_text(0));
  void* shared = mmap(nullptr, sizeof(probe_state), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    r.failure = "mmap";
    return r;
  }
  probe_state& s = *new (shared) probe_state{};
  s.turn.store(WRITER);
  {
    writer_process writer;
    writer.pid = fork();
    if (writer.pid == 0) replace_lists(s, volume.on_second(lck), volume.on_second(list));
    int lock_fd = open(lck.c_str(), O_RDWR | O_CLOEXEC);
    auto start = clock_type::now();
    auto more = [&] {
      auto spent = clock_type::now() - start;
      return spent < PROBE_LIMIT && (spent < PROBE_TIME || r.rounds < MIN_READS * READ_WAYS);
    };
    while (lock_fd >= 0 && more()) {
      if (!await_turn(s, READER, clock_type::now() + TURN_TIMEOUT)) {
        r.failure = std::string("the writer's round: ") + s.writer_failure;
        break;
      }
      if (!lock(lock_fd, F_WRLCK)) {
        r.failure = std::string("lock: ") + strerror(errno);
        break;
      }
      uint64_t truth = s.generation.load(), read = 0;
      std::string text;
      read_way way = read_way(r.rounds % READ_WAYS);
      way_counts& c = r.ways[way];
      int error = read_list(way, list, c, &read, &text);
      ++c.reads;
      if (moved(error)) {
        ++c.gave_up;
      } else if (error != 0 || text != copy_text(read) || read > truth) {
        // Failed, torn, or ahead of the writer: nothing a rename explains.
        if (c.odd.empty())
          c.odd = "error " + std::to_string(error) + ", read \"" + support::escape_bytes(text) +
                  "\" with generation " + std::to_string(truth) + " in place";
      } else if (read < truth) {
        ++c.behind;
        c.most_behind = std::max(c.most_behind, truth - read);
      }
      lock(lock_fd, F_UNLCK);
      ++r.rounds;
      s.turn.store(WRITER);
    }
    if (lock_fd < 0)
      r.failure = std::string("open the lock file: ") + strerror(errno);
    else
      close(lock_fd);
    r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    r.writer_retries = s.writer_retries.load();
  }
  munmap(shared, sizeof(probe_state));
  return r;
}

void print(const char* options, const probe_result& r) {
  printf("probe, %s: %d renames on the second mount in %.1f s, %d writes retried\n", options,
         r.rounds, r.seconds, r.writer_retries);
  for (int w = 0; w < READ_WAYS; ++w) {
    const way_counts& c = r.ways[w];
    printf("  %-27s %4d reads: %4d behind (up to %" PRIu64
           " renames), %4d failed on every try;"
           " %4d tries failed (%s)\n",
           WAY_NAMES[w], c.reads, c.behind, c.most_behind, c.gave_up, c.moved,
           c.first_moved.empty() ? "none" : c.first_moved.c_str());
  }
}

// With the clients' caches off every way of reading finds the list the
// other machine left; with the default options the probe says what it saw
// (stale reads are what the caches do when they do it, not a promise: a run
// that sees none says so rather than fail).
TEST(SharedDirectoryProbe, WhatAMachineReadsOfAListAnotherMachineReplaced) {
  struct volume_case {
    const char* options;
    bool coherent;  // must every read find the generation in place
  };
  const volume_case cases[] = {{"default", false}, {"caches-off", true}};
  for (const volume_case& v : cases) {
    SCOPED_TRACE(v.options);
    support::shared_volume volume(v.options);
    if (!volume.skip_reason.empty()) GTEST_SKIP() << volume.skip_reason;
    ASSERT_EQ("", volume.failure);
    probe_result r = probe(volume);
    ASSERT_EQ("", r.failure);
    print(v.options, r);
    int behind = 0;
    for (int w = 0; w < READ_WAYS; ++w) {
      SCOPED_TRACE(WAY_NAMES[w]);
      const way_counts& c = r.ways[w];
      EXPECT_EQ("", c.odd);
      EXPECT_GE(c.reads, MIN_READS) << "too few reads for the count to mean anything";
      if (v.coherent) {
        EXPECT_EQ(0, c.behind);
      }
      behind += c.behind;
    }
    if (!v.coherent)
      printf("  %s\n", behind > 0 ? "stale reads seen" : "no stale read seen in this run");
  }
}

}  // namespace
