// What the fuzz targets share: the platform's seams pointed at the fuzzer's
// bytes (keys), a sink that keeps only a bounded tail of the output, and a
// still clock; a scratch directory for readers of files.
//
// When the keys run out the key source throws keys_exhausted, which the
// target catches: the door would otherwise wait, or end the process.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "runtime/keys.h"
#include "runtime/line_editor.h"
#include "runtime/output.h"
#include "runtime/platform.h"
#include "runtime/session.h"

namespace fuzz {

struct keys_exhausted : std::runtime_error {
  keys_exhausted() : std::runtime_error("keys exhausted") {}
};

inline const uint8_t* key_data = nullptr;
inline size_t key_size = 0;
inline size_t key_pos = 0;
inline size_t output_bytes = 0;
inline int64_t clock_ms = 0;

inline int key_source(int32_t timeout_ms) {
  if (key_pos < key_size) return key_data[key_pos++];
  if (timeout_ms > 0) clock_ms += timeout_ms;
  throw keys_exhausted();
}

inline bool output_sink(const uint8_t*, size_t length) {
  output_bytes += length;
  return true;
}

inline int64_t monotonic_ms() { return clock_ms; }
inline int64_t wall_seconds() { return 1700000000 + clock_ms / 1000; }

// Resets the runtime to a fresh session on the given terminal, with keys.
inline void start(uint8_t terminal_flags, const uint8_t* keys_in, size_t keys_length) {
  output_reset();
  keys_reset();
  session_reset();
  wrap_carry[0] = 0;
  session.terminal_flags = terminal_flags;
  session.screen_rows = 24;
  session.security_level = 90;  // sysops are never timed out
  session.time_left = 60000;
  session.node_count = 0;       // the node hooks list nothing
  platform.key_source = key_source;
  platform.output_sink = output_sink;
  platform.monotonic_ms = monotonic_ms;
  platform.wall_seconds = wall_seconds;
  key_data = keys_in;
  key_size = keys_length;
  key_pos = 0;
  output_bytes = 0;
  clock_ms = 0;
}

// A private directory for the target's files, made once. Targets whose
// readers open fixed names in the current directory call enter_scratch_dir()
// from LLVMFuzzerInitialize.
inline const std::string& scratch_dir() {
  static std::string dir = [] {
    char name[] = "/tmp/tolldoor-fuzz-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

inline void enter_scratch_dir() {
  if (chdir(scratch_dir().c_str()) != 0) abort();
}

inline void write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(scratch_dir() + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace fuzz
