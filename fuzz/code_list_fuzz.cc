// Any bytes as a code list, read the ways the door reads one: whole
// (read_code_list), in pieces by the one piece reader fed whole and in
// blocks of many sizes (piece_next, piece_count, code_of_piece), counted
// from the file (count_code_lines), and through the locked rewrite that
// takes a sold code out (take_code). Input: one byte of choices (bit 0:
// the $25 list; bit 1: no list file at all), one byte with the length of
// the typed code (0-8) and the code, then the list's bytes.
//
// Every result is checked against the plain model of the list format
// (tests/support/piece_model.h): the bytes as a text stream reads them (CRs
// dropped, a Ctrl-Z ends them) cut into pieces of at most 79 characters
// counting the LF; a piece's code is
// trim_line of it; the rewritten list keeps, in order, every code of seven
// characters or more that is not the typed code (seven characters, letter
// case ignored), each followed by CR CR LF; the backup holds the old bytes.
#include <string>
#include <vector>

#include "store/code_list.h"
#include "fuzz/fuzz_support.h"
#include "runtime/text_file.h"

namespace {

bool same_code(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  visit_runtime rt;  // the input's own, fresh
  if (size < 2) return 0;
  const code_list& list = (data[0] & 1) ? code_list_25 : code_list_10;
  bool missing = (data[0] & 2) != 0;
  size_t code_length = std::min<size_t>(data[1] % 9, size - 2);
  std::string code(reinterpret_cast<const char*>(data + 2), code_length);
  std::string_view bytes(reinterpret_cast<const char*>(data + 2 + code_length),
                         size - 2 - code_length);

  fuzz::in_scratch_dir here;
  fuzz::start(rt, 0, nullptr, 0);
  for (const char* name : {list.list_file, list.temp_file, list.backup_file})
    fuzz::remove_file(name);
  if (missing && !bytes.empty()) return 0;  // one input for "missing" is enough
  if (!missing) fuzz::write_file(list.list_file, bytes);

  std::string read;
  plat_error status = read_code_list(list.list_file, read);
  if (status != (missing ? PLAT_NOT_FOUND : PLAT_OK) || read != bytes) __builtin_trap();

  fuzz::check_piece_reader(read, CODE_PIECE_LIMIT);
  const std::vector<support::model_piece> pieces = support::model_pieces(bytes, CODE_PIECE_LIMIT);
  std::string rewritten;
  for (const support::model_piece& piece : pieces) {
    std::string trimmed(piece.text);
    trim_line(trimmed);
    if (code_of_piece(piece.text) != trimmed) __builtin_trap();
    if (trimmed.size() >= CODE_LENGTH && !(code.size() == CODE_LENGTH && same_code(trimmed, code)))
      rewritten += trimmed + "\r\r\n";
  }
  if (count_code_lines(list.list_file, DISCARD_ERROR) != long(pieces.size())) __builtin_trap();

  take_result taken = take_code(rt, list, code);
  if (missing) {  // a redemption makes no list
    if (taken.outcome != TAKE_UNAVAILABLE || taken.error != PLAT_NOT_FOUND ||
        plat_file_exists(list.list_file))
      __builtin_trap();
    return 0;
  }
  if (taken.outcome == TAKE_UNAVAILABLE) __builtin_trap();  // nothing else holds the list
  if ((taken.outcome == TAKE_SOLD) != (taken.matches > 0)) __builtin_trap();
  if (fuzz::read_file(list.list_file) != rewritten) __builtin_trap();
  if (fuzz::read_file(list.backup_file) != bytes) __builtin_trap();
  return 0;
}
