// The sysop's code-list commands on a list of any bytes: add a code typed
// from the input's keys (menu keys { and }), then count the list (( and ))
// and view it ([ and ]), their pauses answered (and the pause codes the
// list may hold). Input: one byte (bit 0: the
// $25 list; bit 1: no list file), then the list and the keys, split at a
// line "====".
//
// Checked: the list is either as it was, or a code of seven characters on a
// line of its own (CR CR LF) followed by the old list as a text stream reads
// it (CRs dropped, up to a Ctrl-Z) with CR LF line ends, the old list then
// being the backup.
#include <string>

#include "door/code_maintenance.h"
#include "fuzz/fuzz_support.h"
#include "runtime/text_file.h"

namespace {

bool exists(const char* name) {
  return access((fuzz::scratch_dir() + "/" + name).c_str(), F_OK) == 0;
}

void check_list(const code_list& list, bool missing, const std::string& old_list) {
  if (!exists(list.backup_file)) {  // nothing added: the list is as it was
    if (exists(list.list_file) == missing || fuzz::read_file(list.list_file) != old_list)
      __builtin_trap();
    return;
  }
  std::string now = fuzz::read_file(list.list_file);
  std::string rest = text_to_disk(fuzz::as_text_stream(old_list));
  if (now.size() != 7 + 3 + rest.size() || now.compare(7, 3, "\r\r\n") != 0 ||
      now.substr(10) != rest)
    __builtin_trap();
  if (code_of_piece(std::string_view(now).substr(0, 7)).size() != 7) __builtin_trap();  // trimmed
  if (fuzz::read_file(list.backup_file) != old_list) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 1) return 0;
  const code_list& list = (data[0] & 1) ? code_list_25 : code_list_10;
  bool missing = (data[0] & 2) != 0;
  fuzz::input_parts parts = fuzz::split_input(data + 1, size - 1, 2);
  const std::string& old_list = parts.part[0];
  const std::string& keys = parts.part[1];
  if (missing && !old_list.empty()) return 0;

  fuzz::in_scratch_dir here;
  for (const char* name : {list.list_file, list.temp_file, list.backup_file})
    fuzz::remove_file(name);
  if (!missing) fuzz::write_file(list.list_file, old_list);
  fuzz::start(rt, TERM_ANSI | TERM_COLOR, reinterpret_cast<const uint8_t*>(keys.data()),
              keys.size());
  rt.session.screen_rows = 0;
  try {
    add_code(rt, list);
  } catch (const fuzz::keys_exhausted&) {
  }
  check_list(list, missing, old_list);

  // Keys for every pause the two commands may make: their own two, one a
  // page of the view (a page takes 23 line feeds, five of them the view's
  // own), and one for each \1P pause code the list holds (two bytes each).
  // One key per byte of the list, and a few over, is more than all of that
  // together; a command that asked for more would be waiting for no reason.
  const std::string pause_keys(fuzz::read_file(list.list_file).size() + 4, ' ');
  fuzz::start(rt, TERM_ANSI | TERM_COLOR, reinterpret_cast<const uint8_t*>(pause_keys.data()),
              pause_keys.size());
  rt.session.screen_rows = 24;
  try {
    count_codes(rt, list);
    view_code_list(rt, list);
  } catch (const fuzz::keys_exhausted&) {
    // Two pauses, the view's pages and the list's pause codes are all they
    // wait for.
    __builtin_trap();
  }
  return 0;
}
