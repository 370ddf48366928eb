// Any bytes read as a DOS text stream in pieces of every size the door uses.
#include "fuzz/fuzz_support.h"
#include "runtime/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file("STREAM.TXT", data, size);
  for (size_t max_chars : {1u, 2u, 7u, 16u, 61u, 70u, 79u, 80u}) {
    text_reader reader;
    if (!text_open(reader, fuzz::scratch_dir() + "/STREAM.TXT")) return 0;
    std::string piece;
    size_t total = 0;
    while (text_read_piece(reader, piece, max_chars)) {
      if (piece.size() > max_chars || piece.find('\r') != std::string::npos) __builtin_trap();
      total += piece.size();
    }
    if (total > size) __builtin_trap();
  }
  std::string line(reinterpret_cast<const char*>(data), size > 80 ? 80 : size);
  trim_line(line);
  hex_to_ulong(line.c_str());
  parse_decimal(line.c_str());
  return 0;
}
