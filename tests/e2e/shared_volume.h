// A directory shared by two machines, for the tests and the benchmark of a
// board on several machines: a GlusterFS volume set up by the
// shared_volume script beside this file, mounted twice (m1 and m2), each
// mount from a network namespace of its own. Taken down with everything on
// it when dropped.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace support {

// `volume_options` as the script names them: "default", "replica-2" or
// "caches-off"; `delay_ms` the delay each way on the link that the second
// mount reaches the server by.
struct shared_volume {
  std::string dir;          // holds m1 and m2, the two mounts
  std::string skip_reason;  // set when this machine cannot do it
  std::string failure;      // set when the set-up failed part way

  explicit shared_volume(const std::string& volume_options, const std::string& delay_ms = "0") {
    char path[] = "/tmp/tolldoor-shared-XXXXXX";
    if (!mkdtemp(path)) throw std::runtime_error("mkdtemp");
    dir = path;
    process_options options;
    options.argv = {script(), "up", dir, volume_options, delay_ms};
    run_result run = run_program(options, {}, std::chrono::seconds(120));
    if (run.status == exited_with(77)) {
      std::vector<std::string> lines = split_lines(run.err);
      skip_reason = lines.empty() ? "shared_volume cannot" : lines.back();
    } else if (run.status != exited_with(0)) {
      failure = "shared_volume up: " + describe(run.status) + ": " + run.err;
    }
  }
  ~shared_volume() {
    process_options options;
    options.argv = {script(), "down", dir};
    run_program(options, {}, std::chrono::seconds(120));
    rmdir(dir.c_str());
  }
  static std::string script() { return source_dir() + "/tests/e2e/shared_volume"; }
  std::string mount(int n) const { return dir + "/m" + std::to_string(n); }
  // The volume's name on its server, as the script keeps it in its state.
  std::string name() const {
    for (const std::string& line : split_lines(read_file(dir + "/state")))
      if (line.rfind("volume=", 0) == 0) return line.substr(7);
    return "";
  }
  // A path under the first mount, as the second mount names it.
  std::string on_second(const std::string& path) const {
    return mount(2) + path.substr(mount(1).size());
  }
};

}  // namespace support
