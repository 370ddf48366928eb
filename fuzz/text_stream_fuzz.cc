// Any bytes read as a DOS text stream in pieces of every size the door
// uses: through a file (text_read_piece, whose buffer is one block) and by
// the one piece reader fed in blocks of many sizes, both held to the plain
// model of the format (tests/support/piece_model.h).
#include "fuzz/fuzz_support.h"
#include "runtime/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file("STREAM.TXT", data, size);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t max_chars : {1u, 2u, 7u, 16u, 61u, 70u, 79u, 80u}) {
    fuzz::check_piece_reader(bytes, max_chars);
    text_reader reader;
    if (!text_open(reader, fuzz::scratch_dir() + "/STREAM.TXT", DISCARD_ERROR)) return 0;
    std::string piece;
    for (const support::model_piece& expected : support::model_pieces(bytes, max_chars))
      if (!text_read_piece(reader, piece, max_chars) ||
          piece != expected.text + (expected.line_end ? "\n" : ""))
        __builtin_trap();
    if (text_read_piece(reader, piece, max_chars) || !piece.empty()) __builtin_trap();
  }
  std::string line(reinterpret_cast<const char*>(data), size > 80 ? 80 : size);
  trim_line(line);
  hex_to_ulong(line.c_str());
  parse_decimal(line.c_str());
  return 0;
}
