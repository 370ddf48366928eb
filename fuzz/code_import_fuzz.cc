// Any bytes as a subscription ID file from the ZUZI service, imported by the
// sysop (menu keys @ and #) into a code list that holds any bytes too. The
// input: one byte (bit 0: the $25 list; bit 1: no list file yet), then the
// list and the ID file, split at a line "====". The sysop types the ID
// file's name and answers the pause.
//
// Checked against the format: when the ID file is gone (imported), the list
// afterwards is the old list, a line end when the old one ended inside a
// line (and there is something to add), then the ID file as a text stream
// reads it (CRs dropped, up to a Ctrl-Z) written back with CR LF line ends;
// and a reader of the list sees every imported code after the codes it saw
// before. When the ID file is kept (the import refused), the list is as it
// was.
#include <string>

#include "door/code_import.h"
#include "door/startup.h"
#include "fuzz/fuzz_support.h"
#include "runtime/text_file.h"

namespace {

constexpr std::string_view KEYS = "SID00001.TAB\r ";

std::string expected_list(std::string_view old_list, std::string_view id_file) {
  std::string text = fuzz::as_text_stream(id_file);
  std::string out(old_list);
  if (!text.empty() && !old_list.empty() && old_list.back() != '\n') out += "\r\n";
  return out + text_to_disk(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 1) return 0;
  const code_list& list = (data[0] & 1) ? code_list_25 : code_list_10;
  bool no_list = (data[0] & 2) != 0;
  fuzz::input_parts files = fuzz::split_input(data + 1, size - 1, 2);
  if (no_list && !files.part[0].empty()) return 0;

  fuzz::in_scratch_dir here;
  for (const char* name : {list.list_file, list.temp_file, list.backup_file})
    fuzz::remove_file(name);
  if (!no_list) fuzz::write_file(list.list_file, files.part[0]);
  fuzz::write_file("SID00001.TAB", files.part[1]);
  fuzz::start(rt, 0, reinterpret_cast<const uint8_t*>(KEYS.data()), KEYS.size());
  rt.session.screen_rows = 0;
  code_import_state import{};
  try {
    import_code_set(rt, import, list);
  } catch (const fuzz::keys_exhausted&) {
    __builtin_trap();  // the name and one key for the pause are all it asks for
  }
  std::string now = fuzz::read_file(list.list_file);
  if (access((fuzz::scratch_dir() + "/SID00001.TAB").c_str(), F_OK) == 0) {
    if (now != files.part[0]) __builtin_trap();  // refused: nothing written
  } else {
    if (now != expected_list(files.part[0], files.part[1])) __builtin_trap();
    std::string seen_before = fuzz::as_text_stream(files.part[0]);
    std::string seen_now = fuzz::as_text_stream(now);
    std::string imported = fuzz::as_text_stream(files.part[1]);
    if (seen_now.compare(0, seen_before.size(), seen_before) != 0 ||
        seen_now.size() < imported.size() ||
        seen_now.compare(seen_now.size() - imported.size(), imported.size(), imported) != 0)
      __builtin_trap();
  }
  fuzz::remove_file("SID00001.TAB");
  return 0;
}
