// Any 15 bytes as a NODE.DAB record into node_status_line, seen by a caller
// and by a sysop, with and without the host's program names, the users'
// names read from any bytes as USER/NAME.DAT of either name width. Input:
// one byte of choices (bit 0: a sysop views; bit 1: names 30 wide, else 25;
// bit 2: the host has program names), the node number, the record, then
// USER/NAME.DAT. The line must end in a line feed.
#include <sys/stat.h>

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "runtime/node_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 2 + NODE_RECORD_SIZE) return 0;
  mkdir((fuzz::scratch_dir() + "/user").c_str(), 0700);
  fuzz::write_file("user/name.dat",
                   std::string_view(reinterpret_cast<const char*>(data) + 2 + NODE_RECORD_SIZE,
                                    size - 2 - NODE_RECORD_SIZE));
  fuzz::start(rt, TERM_ANSI | TERM_COLOR, nullptr, 0);
  rt.session.screen_rows = 0;
  rt.session.security_level = (data[0] & 1) ? 90 : 20;
  rt.session.name_length = (data[0] & 2) ? 30 : 25;
  rt.session.data_path = fuzz::scratch_dir() + "/";
  rt.session.node_count = 250;
  rt.session.node_number = 1;
  std::strcpy(rt.session.sysop_name, "THE SYSOP WITH A NAME OF FORTY LETTERS..");
  std::strcpy(rt.session.guru_name, "GURU");
  if (data[0] & 4) {
    rt.session.program_names = {"TOLLDOOR 1-900 Redemption", "", std::string(80, 'P'), "%s%n%d"};
    rt.session.program_count = uint16_t(rt.session.program_names.size());
  }
  node_record record = node_record_from_bytes(data + 2);
  uint8_t back[NODE_RECORD_SIZE];
  node_record_to_bytes(record, back);
  if (std::memcmp(back, data + 2, NODE_RECORD_SIZE) != 0) __builtin_trap();
  try {
    node_status_line(rt, data[1], record);
    out_flush(rt);
    if (fuzz::last_output_byte != '\n') __builtin_trap();
  } catch (const fuzz::keys_exhausted&) {
    // A name holding \1P pauses for a key; none are given.
  }
  rt.session = session_info{};
  return 0;
}
