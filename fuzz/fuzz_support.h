// What the fuzz targets share: the platform's seams pointed at the fuzzer's
// bytes (keys), a sink that keeps only a bounded tail of the output, and a
// still clock; a scratch directory for readers of files.
//
// When the keys run out the key source throws keys_exhausted, which the
// target catches: the door would otherwise wait. The end of a visit is a
// thrown visit_end already, which the targets catch as the door's top
// does; and the door's pauses (plat_sleep_ms, wrapped at link time by
// fuzz_support.cc) only move the still clock on.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/interaction.h"
#include "runtime/piece_reader.h"
#include "runtime/platform.h"
#include "runtime/runtime.h"
#include "runtime/session.h"
#include "tests/support/piece_model.h"

namespace fuzz {

struct keys_exhausted : std::runtime_error {
  keys_exhausted() : std::runtime_error("keys exhausted") {}
};

inline const uint8_t* key_data = nullptr;
inline size_t key_size = 0;
inline size_t key_pos = 0;
inline size_t output_bytes = 0;
inline int last_output_byte = -1;  // the last byte sent to the caller; -1 before any
inline int64_t clock_ms = 0;

inline int key_source(int32_t timeout_ms) {
  if (key_pos < key_size) return key_data[key_pos++];
  if (timeout_ms > 0) clock_ms += timeout_ms;
  throw keys_exhausted();
}

inline bool output_sink(const uint8_t* bytes, size_t length) {
  output_bytes += length;
  if (length > 0) last_output_byte = bytes[length - 1];
  return true;
}

inline int64_t monotonic_ms() { return clock_ms; }
inline int64_t wall_seconds() { return 1700000000 + clock_ms / 1000; }

// Makes `rt` (the input's own runtime) a fresh session on the given
// terminal, with keys.
inline void start(visit_runtime& rt, uint8_t terminal_flags, const uint8_t* keys_in,
                  size_t keys_length) {
  rt = visit_runtime{};
  rt.session.terminal_flags = terminal_flags;
  rt.session.screen_rows = 24;
  rt.session.security_level = 90;  // sysops are never timed out
  rt.session.time_left = 60000;
  rt.session.node_count = 0;  // no nodes unless a host_nodes is set up
  platform.key_source = key_source;
  platform.output_sink = output_sink;
  platform.monotonic_ms = monotonic_ms;
  platform.wall_seconds = wall_seconds;
  key_data = keys_in;
  key_size = keys_length;
  key_pos = 0;
  output_bytes = 0;
  last_output_byte = -1;
  clock_ms = 0;
}

// A private directory for the target's files, made once and removed when
// the fuzzer ends normally (after a crash it stays, for a look). It lies in
// memory (/dev/shm) where there is one, as the readers that replace files
// flush them to disk on every input; TMPDIR, when set, is used instead.
// Targets whose readers open fixed names in the current directory enter it
// for each input (in_scratch_dir below).
inline const std::string& scratch_dir() {
  static std::string dir = [] {
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string name = std::string(base) + "/tolldoor-fuzz-XXXXXX";
    if (!mkdtemp(name.data())) abort();
    return name;
  }();
  static const bool removed_at_exit = [] {
    return atexit([] { std::filesystem::remove_all(dir); }) == 0;
  }();
  (void)removed_at_exit;
  return dir;
}

inline void enter_scratch_dir() {
  if (chdir(scratch_dir().c_str()) != 0) abort();
}

// The scratch directory as the current directory for one input, and the
// old one back afterwards, so that libFuzzer's own relative paths (a corpus
// or an artifact prefix given on its command line) keep working.
struct in_scratch_dir {
  std::string previous;
  in_scratch_dir() {
    char* here = getcwd(nullptr, 0);
    if (!here) abort();
    previous = here;
    free(here);
    enter_scratch_dir();
  }
  ~in_scratch_dir() {
    if (chdir(previous.c_str()) != 0) abort();
  }
  in_scratch_dir(const in_scratch_dir&) = delete;
  in_scratch_dir& operator=(const in_scratch_dir&) = delete;
};

// An input holding several files: the parts between lines "====" (each
// part's last line end before the separator belongs to the separator).
// Missing parts come back empty; `present` tells how many there were.
struct input_parts {
  std::vector<std::string> part;
  size_t present = 0;
};
inline input_parts split_input(const uint8_t* data, size_t size, size_t parts) {
  constexpr std::string_view separator = "\n====\n";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  input_parts out;
  out.part.resize(parts);
  for (size_t i = 0; i < parts; ++i) {
    size_t at = i + 1 < parts ? rest.find(separator) : std::string_view::npos;
    out.part[i] = std::string(rest.substr(0, at));
    ++out.present;
    if (at == std::string_view::npos) break;
    rest = rest.substr(at + separator.size());
  }
  return out;
}

// The text a DOS text stream reads from `bytes`: every CR dropped, a Ctrl-Z
// (1Ah) ends it. The plain model the targets check the door's readers by.
inline std::string as_text_stream(std::string_view bytes) {
  return support::text_stream_model(bytes);
}

// The pieces the one piece reader gives for `bytes` fed in blocks of the
// sizes in `blocks`, the last size repeated to the end (0: all at once),
// one by one (piece_next) and a block at a time (piece_each), and how many
// piece_count says are there, counted over the same blocks.
struct read_pieces {
  std::vector<support::model_piece> pieces, each;
  long counted = 0;
};
inline read_pieces read_in_blocks(std::string_view bytes, size_t max_chars,
                                  const std::vector<size_t>& blocks) {
  read_pieces out;
  piece_reader reader, counter, each;
  text_piece piece;
  size_t at = 0;
  for (size_t k = 0;; ++k) {
    size_t size = blocks[std::min(k, blocks.size() - 1)];
    size_t take = size == 0 ? bytes.size() - at : std::min(size, bytes.size() - at);
    std::string_view block = bytes.substr(at, take);
    at += take;
    bool last = at == bytes.size();
    piece_feed(reader, block, last);
    piece_feed(counter, block, last);
    piece_feed(each, block, last);
    while (piece_next(reader, piece, max_chars))
      out.pieces.push_back({std::string(piece.text), piece.line_end});
    piece_each(each, max_chars, [&](const text_piece& got) {
      out.each.push_back({std::string(got.text), got.line_end});
    });
    out.counted += piece_count(counter, max_chars);
    bool more = piece_wants_more(reader);
    if (more != piece_wants_more(counter) || more != piece_wants_more(each)) __builtin_trap();
    if (!more) break;
  }
  return out;
}

// Traps unless the one piece reader, fed `bytes` whole and in blocks of
// several sizes (among them one byte at a time, and sizes drawn from the
// bytes themselves), gives the model's pieces and counts as many.
inline void check_piece_reader(std::string_view bytes, size_t max_chars) {
  const std::vector<support::model_piece> expected = support::model_pieces(bytes, max_chars);
  size_t seed = std::hash<std::string_view>{}(bytes);
  std::vector<size_t> drawn;
  for (int i = 0; i < 8; ++i, seed /= 89) drawn.push_back(1 + seed % 89);
  for (const std::vector<size_t>& blocks : {std::vector<size_t>{0},
                                            {1},
                                            {2},
                                            {3},
                                            {max_chars - 1},
                                            {max_chars},
                                            {max_chars + 1},
                                            drawn}) {
    read_pieces got = read_in_blocks(bytes, max_chars, blocks);
    if (got.pieces != expected || got.each != expected || got.counted != long(expected.size()))
      __builtin_trap();
  }
}

inline void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream(scratch_dir() + "/" + name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

inline void remove_file(const std::string& name) { unlink((scratch_dir() + "/" + name).c_str()); }

inline std::string read_file(const std::string& name) {
  std::ifstream in(scratch_dir() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(scratch_dir() + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}


// A small host around the door for the targets whose keys reach the node
// hooks (Ctrl-U lists the nodes, Ctrl-P sends a node message): NODE.DAB of
// four nodes in <scratch>/ctrl/ (this door on node 1; node 2 in use; node 3
// in use and hidden, taking no messages; node 4 waiting), USER/NAME.DAT and
// an empty msgs/ in <scratch>/data/. Made afresh for each input (the hooks
// may flag a node and append to its message file) and checked afterwards:
// the hooks may only set a message-waiting flag on another node and append
// to the message files of nodes 2 to 4.
struct host_nodes {
  static constexpr size_t RECORDS = 4;
  uint8_t records[RECORDS * 15] = {
      3, 0,    0,    1, 0, 0x60, 0x09, 0,
      0, 0,    0,    0, 0, 0,    0,  // node 1: user 1, this door
      3, 0,    8,    2, 0, 0x80, 0x25, 0,
      0, 1,    0,    0, 0, 0,    0,  // node 2: user 2, external program 1
      4, 2,    11,   3, 0, 0,    0,    0x10,
      0, 0x2C, 0x03, 0, 0, 0,    0,  // node 3: hidden, no messages
      0, 0,    0,    0, 0, 0,    0,    0,
      0, 0,    0,    0, 0, 0,    0,  // node 4: waiting
  };

  visit_runtime& rt;  // the input's runtime, whose session the host is made for

  explicit host_nodes(visit_runtime& runtime) : rt(runtime) {
    const std::string& dir = scratch_dir();
    for (const char* sub : {"/ctrl", "/data", "/data/user", "/data/msgs"})
      mkdir((dir + sub).c_str(), 0700);
    write_file("ctrl/NODE.DAB",
               std::string_view(reinterpret_cast<const char*>(records), sizeof records));
    write_file("data/user/name.dat",
               "SYSOP\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\r\n"
               "JOHN DOE\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\r\n"
               "\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\r\n");
    for (const char* name : {"n002.msg", "n003.msg", "n004.msg"})
      remove_file(std::string("data/msgs/") + name);
    rt.session.node_count = RECORDS;
    rt.session.node_number = 1;
    rt.session.control_path = dir + "/ctrl/";
    rt.session.data_path = dir + "/data/";
    rt.session.name_length = 25;
    std::strcpy(rt.session.caller_name, "SYSOP");
    std::strcpy(rt.session.sysop_name, "SYSOP");
    std::strcpy(rt.session.guru_name, "THE GURU");
    rt.session.program_names = {"TOLLDOOR 1-900 Redemption"};
    rt.session.program_count = 1;
    rt.session.node_file = plat_open(rt.session.control_path + "NODE.DAB", PLAT_READ_WRITE,
                                     PLAT_DENY_NONE, nullptr);
    if (rt.session.node_file < 0) abort();
  }

  ~host_nodes() {
    plat_close(rt.session.node_file);
    rt.session.node_file = -1;
    std::string after = read_file("ctrl/NODE.DAB");
    if (after.size() != sizeof records) __builtin_trap();
    for (size_t i = 0; i < sizeof records; ++i) {
      uint8_t was = records[i], now = uint8_t(after[i]);
      bool may_flag = i >= 15 && i % 15 == 8;  // high byte of misc, nodes 2-4: bit 0800h
      if (now != was && !(may_flag && now == (was | 0x08))) __builtin_trap();
    }
    for (const auto& entry : std::filesystem::directory_iterator(scratch_dir() + "/data/msgs")) {
      std::string name = entry.path().filename().string();
      if (name != "n002.msg" && name != "n003.msg" && name != "n004.msg") __builtin_trap();
      // Every message starts with the sender's line.
      if (read_file("data/msgs/" + name).rfind("\a\1_\1w\1hNode  1: ", 0) != 0) __builtin_trap();
    }
  }
  host_nodes(const host_nodes&) = delete;
  host_nodes& operator=(const host_nodes&) = delete;
};

}  // namespace fuzz
