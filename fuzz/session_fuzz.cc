// Any bytes as the host's drop files through load_session: the input holds
// XTRN.DAT, then INTRSBBS.DAT, then USER/NAME.DAT, split at lines "====";
// INTRSBBS.DAT exists only when the input has that part. The node
// directory is <scratch>/node/, with NODE.DAB in <scratch>/ctrl/ and
// USER/NAME.DAT in <scratch>/data/, so the drop file's lines "../ctrl/" and
// "../data/" name them. A drop file that ends before a line the door reads,
// or names directories without those files, may end the door (exit code
// 1); nothing else may, and what it read stays within its fields.
#include <sys/stat.h>

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "runtime/platform.h"

namespace {

bool ends_within(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

// Names from the host's files reach screens and other nodes' files: no
// control byte may be left in them.
bool is_text(std::string_view name) {
  for (char c : name)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return false;
  return true;
}

void check_session(visit_runtime& rt) {
  if (!ends_within(rt.session.caller_name, 26) || strlen(rt.session.caller_name) > 25)
    __builtin_trap();
  if (!ends_within(rt.session.sysop_name, 41) || !ends_within(rt.session.guru_name, 41))
    __builtin_trap();
  if (!ends_within(rt.session.birth_date, 9)) __builtin_trap();
  if (rt.session.program_names.size() != rt.session.program_count) __builtin_trap();
  if (!is_text(rt.session.caller_name) || !is_text(rt.session.sysop_name) ||
      !is_text(rt.session.guru_name))
    __builtin_trap();
  for (const std::string& name : rt.session.program_names)
    if (!is_text(name)) __builtin_trap();
  if (rt.session.name_length != 25 && rt.session.name_length != 30) __builtin_trap();
  if (rt.session.node_file < 0) __builtin_trap();
  if (rt.session.terminal_flags > (TERM_ANSI | TERM_COLOR)) __builtin_trap();
}

// The host's directories and its NODE.DAB (two records: the door only
// opens it here).
void make_host_tree() {
  const std::string& dir = fuzz::scratch_dir();
  for (const char* sub : {"/node", "/ctrl", "/data", "/data/user"})
    mkdir((dir + sub).c_str(), 0700);
  fuzz::write_file("ctrl/NODE.DAB", std::string_view("\3\0\0\1\0\0\0\0\0\0\0\0\0\0\0"
                                                     "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
                                                     30));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  static const bool made = (make_host_tree(), true);
  (void)made;
  fuzz::input_parts files = fuzz::split_input(data, size, 3);
  fuzz::write_file("node/XTRN.DAT", files.part[0]);
  if (files.present >= 2)
    fuzz::write_file("node/INTRSBBS.DAT", files.part[1]);
  else
    fuzz::remove_file("node/INTRSBBS.DAT");
  fuzz::write_file("data/user/name.dat", files.part[2]);
  fuzz::start(rt, 0, nullptr, 0);
  rt.session.node_path = fuzz::scratch_dir() + "/node/";
  bool ended = false;
  try {
    load_session(rt);
  } catch (const visit_end& exited) {
    // Only a drop file cut short, or a NODE.DAB or USER/NAME.DAT that is not
    // where the drop file says.
    if (exited.exit_code != 1) __builtin_trap();
    ended = true;
  } catch (const fuzz::keys_exhausted&) {
    // That error goes through the door's output: on a screen of two or
    // three rows it pauses for a key first.
    ended = true;
  }
  if (!ended) check_session(rt);
  if (rt.session.node_file >= 0) plat_close(rt.session.node_file);
  rt.session.node_file = -1;
  if (!ended && files.present >= 2) {
    struct stat st;
    if (stat((fuzz::scratch_dir() + "/node/INTRSBBS.DAT").c_str(), &st) == 0) __builtin_trap();
  }
  rt.session = session_info{};
  return 0;
}
