#include "runtime/key_decode.h"

#include <cstring>

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_B = 0x02;           // Home
constexpr uint8_t CTRL_E = 0x05;           // End
constexpr uint8_t CTRL_F = 0x06;           // Right
constexpr uint8_t CTRL_RIGHT_BRACKET = 0x1D;  // Left
constexpr uint8_t CTRL_UNDERSCORE = 0x1F;  // Insert
constexpr uint8_t DEL = 0x7F;              // Delete

// Stages of an escape sequence.
constexpr uint8_t PLAIN = 0;      // between keys
constexpr uint8_t AFTER_ESC = 1;  // an ESC came
constexpr uint8_t IN_BODY = 2;    // ESC [ or ESC O came: parameters up to the final byte

decoded_keys none() { return {0, {0, 0}}; }
decoded_keys one(uint8_t key) { return {1, {key, 0}}; }

// The first parameter of a sequence: -1 when there is none, -2 when the
// parameters are not plain numbers separated by ";" (a private marker,
// intermediates, an overlong list), which no key of interest sends.
int first_parameter(const key_decoder& d) {
  if (d.overlong) return -2;
  int value = -1;
  uint8_t i = 0;
  for (; i < d.parameter_count && d.parameters[i] != ';'; ++i) {
    char c = d.parameters[i];
    if (c < '0' || c > '9') return -2;
    value = (value < 0 ? 0 : value) * 10 + (c - '0');
    if (value > 999) return -2;
  }
  for (; i < d.parameter_count; ++i)
    if (d.parameters[i] != ';' && (d.parameters[i] < '0' || d.parameters[i] > '9')) return -2;
  return value;
}

// The key a complete sequence stands for, or 0 to drop it.
uint8_t sequence_key(const key_decoder& d, uint8_t final_byte) {
  int first = first_parameter(d);
  if (first == -2) return 0;
  bool plain = first == -1 || first == 1;  // ESC[C, ESC[1;5C
  switch (final_byte) {
    case 'C': return plain ? CTRL_F : 0;
    case 'D': return plain ? CTRL_RIGHT_BRACKET : 0;
    case 'H': return plain ? CTRL_B : 0;
    case 'F': return plain ? CTRL_E : 0;
    case '~':
      if (d.ss3) return 0;
      switch (first) {
        case 1: case 7: return CTRL_B;
        case 4: case 8: return CTRL_E;
        case 3: return DEL;
        case 2: return CTRL_UNDERSCORE;
        default: return 0;
      }
    default: return 0;
  }
}

void start_body(key_decoder& d, bool ss3) {
  d.stage = IN_BODY;
  d.ss3 = ss3;
  d.parameter_count = 0;
  d.overlong = false;
}

// One character (a byte of the PC character set) through the escape stages.
decoded_keys escape_stage(key_decoder& d, uint8_t c, int64_t now_ms) {
  switch (d.stage) {
    case AFTER_ESC:
      if (c == '[' || c == 'O') {
        start_body(d, c == 'O');
        d.last_byte_ms = now_ms;
        return none();
      }
      if (c == ESC) {  // the Escape key, and a new sequence may begin
        d.last_byte_ms = now_ms;
        return one(ESC);
      }
      d.stage = PLAIN;
      return {2, {ESC, c}};
    case IN_BODY:
      if (c >= 0x20 && c <= 0x3F) {
        if (d.parameter_count < sizeof d.parameters) d.parameters[d.parameter_count++] = char(c);
        else d.overlong = true;
        d.last_byte_ms = now_ms;
        return none();
      }
      d.stage = PLAIN;
      if (c >= 0x40 && c <= 0x7E) {
        uint8_t key = sequence_key(d, c);
        return key ? one(key) : none();
      }
      // A byte that cannot be part of a sequence: the sequence so far is
      // dropped and the byte is a key (or an ESC that starts anew).
      return escape_stage(d, c, now_ms);
    default:
      if (c == ESC) {
        d.stage = AFTER_ESC;
        d.last_byte_ms = now_ms;
        return none();
      }
      return one(c);
  }
}

// One byte of UTF-8: the character it completes, if any, as a PC byte.
decoded_keys utf8_stage(key_decoder& d, uint8_t byte, int64_t now_ms) {
  char32_t code_point = 0;
  utf8_result result = utf8_feed(d.utf8, byte, code_point);
  if (result == utf8_result::restart) result = utf8_feed(d.utf8, byte, code_point);
  if (result == utf8_result::pending) d.last_byte_ms = now_ms;
  if (result != utf8_result::code_point) return none();
  int pc = cp437_from_code_point(code_point);
  if (pc < 0) return none();
  return escape_stage(d, uint8_t(pc), now_ms);
}

}  // namespace

void key_decoder_reset(key_decoder& decoder) {
  std::memset(&decoder, 0, sizeof decoder);
}

decoded_keys decode_key_byte(key_decoder& decoder, uint8_t byte, bool utf8, int64_t now_ms) {
  // A byte that comes after the pause bound starts afresh, even when nobody
  // looked at the clock in between: the unfinished sequence was cut off.
  // (The cut-off gives at most a lone ESC, and the byte after it, coming
  // from the plain stage, at most one key.)
  decoded_keys keys = decode_expire(decoder, now_ms);
  decoded_keys more = utf8 ? utf8_stage(decoder, byte, now_ms) : escape_stage(decoder, byte, now_ms);
  for (uint8_t i = 0; i < more.count && keys.count < 2; ++i) keys.key[keys.count++] = more.key[i];
  return keys;
}

int64_t decode_deadline(const key_decoder& decoder) {
  if (decoder.stage == PLAIN && decoder.utf8.needed == 0) return -1;
  return decoder.last_byte_ms + KEY_SEQUENCE_PAUSE_MS;
}

decoded_keys decode_expire(key_decoder& decoder, int64_t now_ms) {
  int64_t deadline = decode_deadline(decoder);
  if (deadline < 0 || now_ms < deadline) return none();
  decoded_keys keys = decoder.stage == AFTER_ESC ? one(ESC) : none();
  decoder.stage = PLAIN;
  decoder.utf8 = utf8_reader{};
  return keys;
}
