// The caller's raw bytes into the key decoder, with pauses between them.
// Input: byte 0 bit 0: a UTF-8 caller; then the bytes, where FEh n is a
// pause of n * 8 ms (after which an unfinished sequence may be cut off).
//
// Checked: no more keys come out than bytes went in; a cut-off leaves
// nothing unfinished and comes no sooner than the deadline; between keys
// (nothing unfinished) a byte that starts nothing comes out at once as
// itself (DEL as Backspace once the terminal is of the kind whose DEL is
// Backspace): below 80h any but ESC, and for a caller not known to speak
// UTF-8 also a byte that cannot begin a UTF-8 character (80h-BFh, F8h-FFh).
#include <cstddef>
#include <cstdint>

#include "runtime/key_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool utf8 = data[0] & 1;
  key_decoder decoder;
  key_decoder_reset(decoder);
  int64_t now = 0;
  size_t bytes_in = 0, keys_out = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size) {
      int64_t deadline = decode_deadline(decoder);
      now += int64_t(data[++i]) * 8;
      decoded_keys cut = decode_expire(decoder, now);
      if (deadline < 0 && cut.count != 0) __builtin_trap();  // nothing was unfinished
      if (deadline >= 0 && now >= deadline && decode_deadline(decoder) != -1) __builtin_trap();
      if (deadline >= 0 && now < deadline &&
          (cut.count != 0 || decode_deadline(decoder) != deadline))
        __builtin_trap();
      keys_out += cut.count;
      continue;
    }
    uint8_t byte = data[i];
    bool idle = decode_deadline(decoder) == -1;
    uint8_t as_key = byte == 0x7F && del_is_backspace(decoder, utf8) ? 0x08 : byte;
    decoded_keys got = decode_key_byte(decoder, byte, utf8, now);
    ++bytes_in;
    keys_out += got.count;
    if (keys_out > bytes_in) __builtin_trap();
    bool starts_nothing = byte < 0x80 ? byte != 0x1B : !utf8 && (byte < 0xC0 || byte >= 0xF8);
    if (idle && starts_nothing && (got.count != 1 || got.key[0] != as_key)) __builtin_trap();
    now += 1;
  }
  return 0;
}
