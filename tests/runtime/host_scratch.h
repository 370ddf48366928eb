// A fixture for runtime tests that touch the host's files: a private
// directory with ctrl/NODE.DAB (open for the run in session.node_file, as
// load_session leaves it), data/USER/NAME.DAT and data/msgs/, and helpers to
// set up node records and user names and to look at what was written.
//
// Lock tests need a second process: byte-range locks never conflict within
// one process. support::held_lock over node_record_range runs a child that
// holds a lock on a record of NODE.DAB through its own open of the file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/node_records.h"
#include "tests/fixture/runtime_fixture.h"
#include "tests/support/host_double.h"
#include "tests/support/scratch_dir.h"

namespace host {

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A USER/NAME.DAT record: the name padded with 03h to width, then CR LF.
// An empty name is a deleted user.
inline std::string name_record(const std::string& name, size_t width) {
  std::string record = name.substr(0, width);
  record.resize(width, '\x03');
  return record + "\r\n";
}

// In a child process: opens NODE.DAB on its own and locks node n's 15
// bytes exclusively, without waiting.
inline bool lock_record(const std::string& node_file, int node) {
  int fd = open(node_file.c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = (node - 1) * NODE_RECORD_SIZE;
  lock.l_len = NODE_RECORD_SIZE;
  return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Node n's 15 bytes of NODE.DAB, for a support::held_lock that another
// process keeps on its record.
inline support::lock_range node_record_range(int node) {
  return {.start = off_t(node - 1) * NODE_RECORD_SIZE, .length = NODE_RECORD_SIZE};
}

// Whether another process could lock node n's bytes right now.
inline bool lockable_by_other_process(const std::string& node_file, int node) {
  pid_t child = fork();
  if (child == 0) {
    _exit(lock_record(node_file, node) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace host

class HostTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    std::filesystem::create_directories(root + "/ctrl");
    std::filesystem::create_directories(root + "/data/USER");
    std::filesystem::create_directories(root + "/data/msgs");
    rt.session.control_path = root + "/ctrl/";
    rt.session.data_path = root + "/data/";
    rt.session.name_length = 25;
    rt.session.caller_name[0] = 0;
    set_nodes({});
  }

  void TearDown() override {
    plat_close(rt.session.node_file);
    rt.session.node_file = -1;
    RuntimeTest::TearDown();
  }

  std::string node_file() const { return root + "/ctrl/NODE.DAB"; }
  std::string message_file(int node) const {
    char name[16];
    snprintf(name, sizeof name, "n%03d.msg", node);
    return root + "/data/msgs/" + name;
  }

  // NODE.DAB with these records, node 1 first; node_count follows. The file
  // is opened again for the run, read/write with no sharing lock.
  void set_nodes(const std::vector<node_record>& nodes) {
    std::string bytes;
    for (const node_record& record : nodes) {
      uint8_t raw[NODE_RECORD_SIZE];
      node_record_to_bytes(record, raw);
      bytes.append(reinterpret_cast<const char*>(raw), NODE_RECORD_SIZE);
    }
    host::write_all(node_file(), bytes);
    plat_close(rt.session.node_file);
    rt.session.node_file = plat_open(node_file(), PLAT_READ_WRITE, PLAT_DENY_NONE, nullptr);
    ASSERT_GE(rt.session.node_file, 0);
    rt.session.node_count = uint8_t(nodes.size());
  }

  // The 15 bytes of node n as they are in the file now.
  std::string node_bytes(int node) const {
    return host::read_all(node_file())
        .substr(size_t(node - 1) * NODE_RECORD_SIZE, NODE_RECORD_SIZE);
  }
  node_record node_in_file(int node) const {
    std::string bytes = node_bytes(node);
    return node_record_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()));
  }

  void set_names(const std::vector<std::string>& names, size_t width = 25) {
    std::string bytes;
    for (const std::string& name : names) bytes += host::name_record(name, width);
    host::write_all(root + "/data/USER/NAME.DAT", bytes);
    rt.session.name_length = uint8_t(width);
  }

  support::scratch_dir scratch{"host"};
  std::string root = scratch.root();
};

// A node record for tests: status, user, action; the rest zero.
inline node_record node_of(uint8_t status, uint16_t user = 0, uint8_t action = 0, uint16_t misc = 0,
                           uint16_t aux = 0, uint16_t connect_rate = 0, uint8_t errors = 0) {
  node_record record{};
  record.status = status;
  record.errors = errors;
  record.action = action;
  record.user = user;
  record.connect_rate = connect_rate;
  record.misc = misc;
  record.aux = aux;
  return record;
}
