// The PC character set (code page 437) that the door keeps everywhere, and
// UTF-8 for callers whose terminals show and send it. Only the edges of the
// door convert: the output sink turns each byte 80h-FFh into its UTF-8 form,
// and the key source turns the caller's UTF-8 back into single bytes. Bytes
// below 80h (text, control characters, escape sequences) are the same in both.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode code point of a byte 80h-FFh of the PC character set.
char32_t cp437_code_point(uint8_t byte);

// Writes the UTF-8 form of one PC-character-set byte into out (room for 3
// bytes); returns the number of bytes written (1 for bytes below 80h).
size_t cp437_to_utf8(uint8_t byte, uint8_t out[3]);

// The PC-character-set byte of a code point, or -1 when the set has none.
int cp437_from_code_point(char32_t code_point);

// Reassembles UTF-8 one byte at a time. A sequence that is broken (a
// continuation byte without a lead, a lead cut short by another byte, an
// overlong form, a surrogate, beyond U+10FFFF) yields nothing.
// All zero is the state between characters.
struct utf8_reader {
  char32_t code_point;  // the bits gathered so far
  uint8_t needed;       // continuation bytes still to come
  uint8_t length;       // bytes of the whole sequence
};

// What one byte gives: a complete code point, nothing yet, or the partial
// sequence dropped. A byte that breaks a partial sequence is reported as
// `restart`: the partial one is dropped and the byte must be fed again.
enum class utf8_result : uint8_t { code_point, pending, dropped, restart };
utf8_result utf8_feed(utf8_reader& reader, uint8_t byte, char32_t& out);
