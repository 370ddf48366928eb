#include "runtime/key_decode.h"

#include <cstring>

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_B = 0x02;              // Home
constexpr uint8_t CTRL_E = 0x05;              // End
constexpr uint8_t CTRL_F = 0x06;              // Right
constexpr uint8_t CTRL_RIGHT_BRACKET = 0x1D;  // Left
constexpr uint8_t BS = 0x08;                  // Backspace
constexpr uint8_t CTRL_UNDERSCORE = 0x1F;     // Insert
constexpr uint8_t DEL = 0x7F;                 // Delete

// Stages of an escape sequence.
constexpr uint8_t PLAIN = 0;      // between keys
constexpr uint8_t AFTER_ESC = 1;  // an ESC came
constexpr uint8_t IN_BODY = 2;    // ESC [ or ESC O came: parameters up to the final byte
constexpr uint8_t LINUX_KEY = 3;  // ESC [ [ came: the next byte ends the key

decoded_keys none() { return {0, {}}; }
decoded_keys one(uint8_t key) { return {1, {key}}; }

void append(decoded_keys& keys, const decoded_keys& more) {
  for (uint8_t i = 0; i < more.count && keys.count < DECODED_KEYS_MAX; ++i)
    keys.key[keys.count++] = more.key[i];
}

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

// Home, End and Insert as the sun entry's terminals send them: ESC [ n z.
uint8_t sun_key(int number) {
  switch (number) {
    case 214: return CTRL_B;
    case 220: return CTRL_E;
    case 247: return CTRL_UNDERSCORE;
    default: return 0;
  }
}

// The keys of the ESC [ n ~ form (vt220 and its descendants). ESC [ 1 ~ is
// the key in Home's place on the keypad (Find on the vt220, Home on the
// Linux console and most emulators), ESC [ 4 ~ the one in End's.
uint8_t numbered_key(int number) {
  switch (number) {
    case 1:
    case 7: return CTRL_B;
    case 4:
    case 8: return CTRL_E;
    case 3: return DEL;
    case 2: return CTRL_UNDERSCORE;
    default: return 0;
  }
}

// The key a complete sequence stands for, or 0 to drop it.
uint8_t sequence_key(const key_decoder& d, uint8_t final_byte) {
  int first = first_parameter(d);
  if (first == -2) return 0;
  bool plain = first == -1 || first == 1;  // ESC[C, ESC[1;5C
  bool bare = first == -1 && !d.ss3;       // ESC[K, not ESC[2K
  switch (final_byte) {
    case 'C': return plain ? CTRL_F : 0;
    case 'D': return plain ? CTRL_RIGHT_BRACKET : 0;
    case 'H': return plain ? CTRL_B : 0;
    case 'F': return plain ? CTRL_E : 0;
    case 'K': return bare ? CTRL_E : 0;  // End of the ANSI-BBS terminals
    case '@':
    case 'L': return bare ? CTRL_UNDERSCORE : 0;  // Insert: ANSI-BBS; ansi, cons25
    case 'z': return d.ss3 ? 0 : sun_key(first);
    case '~': return d.ss3 ? 0 : numbered_key(first);
    default: return 0;
  }
}

// rxvt ends its shifted keys with "$" where other terminals put an
// intermediate byte: ESC [ 7 $ is Shift-Home. After a plain number "$"
// therefore ends the sequence (no terminal's report has that form), so the
// caller's next key is not taken for its final byte.
bool ends_shifted_key(const key_decoder& d, uint8_t c) {
  if (c != '$' || d.ss3 || d.overlong || d.parameter_count == 0) return false;
  for (uint8_t i = 0; i < d.parameter_count; ++i)
    if (d.parameters[i] < '0' || d.parameters[i] > '9') return false;
  return true;
}

// rxvt's shifted keys, ESC [ n $: shifted Home (7), End (8), Delete (3) and
// Insert (2) act as the plain keys; the rest (Find 1, the page keys 5 and 6,
// the function keys) do nothing. Here 1 is Find, Home being 7.
uint8_t shifted_key(int number) { return number == 1 ? 0 : numbered_key(number); }

// A key that came as a byte of its own. Terminals of the xterm kind send DEL
// for Backspace and a sequence for Delete, so once the caller's terminal is
// known to be one, its DEL is Backspace.
uint8_t plain_key(const key_decoder& d, uint8_t c, bool utf8) {
  return c == DEL && del_is_backspace(d, utf8) ? BS : c;
}

// A complete sequence's key; a Delete key sent as a sequence shows that the
// terminal's DEL is its Backspace.
decoded_keys sequence_end(key_decoder& d, uint8_t key) {
  d.stage = PLAIN;
  if (key == DEL) d.delete_sent = true;
  return key ? one(key) : none();
}

void start_body(key_decoder& d, bool ss3) {
  d.stage = IN_BODY;
  d.ss3 = ss3;
  d.parameter_count = 0;
  d.overlong = false;
}

// One character (a byte of the PC character set) through the escape stages.
decoded_keys escape_stage(key_decoder& d, uint8_t c, bool utf8, int64_t now_ms) {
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
      return {2, {ESC, plain_key(d, c, utf8)}};
    case IN_BODY:
      // The Linux console's F1 to F5 are ESC [ [ A to ESC [ [ E.
      if (c == '[' && !d.ss3 && d.parameter_count == 0) {
        d.stage = LINUX_KEY;
        d.last_byte_ms = now_ms;
        return none();
      }
      if (ends_shifted_key(d, c)) return sequence_end(d, shifted_key(first_parameter(d)));
      if (c >= 0x20 && c <= 0x3F) {
        if (d.parameter_count < sizeof d.parameters)
          d.parameters[d.parameter_count++] = char(c);
        else
          d.overlong = true;
        d.last_byte_ms = now_ms;
        return none();
      }
      if (c >= 0x40 && c <= 0x7E) return sequence_end(d, sequence_key(d, c));
      // A byte that cannot be part of a sequence: the sequence so far is
      // dropped and the byte is a key (or an ESC that starts anew).
      d.stage = PLAIN;
      return escape_stage(d, c, utf8, now_ms);
    case LINUX_KEY:
      if (c >= 0x40 && c <= 0x7E) return sequence_end(d, 0);  // no function key does anything
      d.stage = PLAIN;
      return escape_stage(d, c, utf8, now_ms);
    default:
      if (c == ESC) {
        d.stage = AFTER_ESC;
        d.last_byte_ms = now_ms;
        return none();
      }
      return one(plain_key(d, c, utf8));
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
  return escape_stage(d, uint8_t(pc), true, now_ms);
}

// The held bytes of a UTF-8 character that did not come whole, each a PC
// character as it came, through the escape stages.
decoded_keys release_held(key_decoder& d, int64_t now_ms) {
  decoded_keys keys = none();
  for (uint8_t i = 0; i < d.held_count; ++i)
    append(keys, escape_stage(d, d.held[i], false, now_ms));
  d.held_count = 0;
  return keys;
}

// One byte from a caller not known to speak UTF-8: a well-formed UTF-8
// character is the PC character it encodes, every other byte a PC character.
decoded_keys pc_stage(key_decoder& d, uint8_t byte, int64_t now_ms) {
  char32_t code_point = 0;
  switch (utf8_feed(d.utf8, byte, code_point)) {
    case utf8_result::pending:
      d.held[d.held_count++] = byte;
      d.last_byte_ms = now_ms;
      return none();
    case utf8_result::code_point: {
      if (d.held_count == 0) return escape_stage(d, byte, false, now_ms);
      d.held_count = 0;
      int pc = cp437_from_code_point(code_point);
      return pc < 0 ? none() : escape_stage(d, uint8_t(pc), false, now_ms);
    }
    case utf8_result::restart: {
      decoded_keys keys = release_held(d, now_ms);
      append(keys, pc_stage(d, byte, now_ms));
      return keys;
    }
    case utf8_result::dropped:
    default: {
      // A stray continuation byte or one no UTF-8 has; or the last byte of
      // an overlong form or a surrogate, with the held bytes before it.
      decoded_keys keys = release_held(d, now_ms);
      append(keys, escape_stage(d, byte, false, now_ms));
      return keys;
    }
  }
}

}  // namespace

void key_decoder_reset(key_decoder& decoder) { std::memset(&decoder, 0, sizeof decoder); }

decoded_keys decode_key_byte(key_decoder& decoder, uint8_t byte, bool utf8, int64_t now_ms) {
  // A byte that comes after the pause bound starts afresh, even when nobody
  // looked at the clock in between: the unfinished sequence was cut off.
  // (The cut-off gives at most a lone ESC, and the byte after it, coming
  // from the plain stage, at most one key.)
  decoded_keys keys = decode_expire(decoder, now_ms);
  append(keys, utf8 ? utf8_stage(decoder, byte, now_ms) : pc_stage(decoder, byte, now_ms));
  return keys;
}

bool del_is_backspace(const key_decoder& decoder, bool utf8) { return utf8 || decoder.delete_sent; }

int64_t decode_deadline(const key_decoder& decoder) {
  if (decoder.stage == PLAIN && decoder.utf8.needed == 0) return -1;
  return decoder.last_byte_ms + KEY_SEQUENCE_PAUSE_MS;
}

decoded_keys decode_expire(key_decoder& decoder, int64_t now_ms) {
  int64_t deadline = decode_deadline(decoder);
  if (deadline < 0 || now_ms < deadline) return none();
  decoder.utf8 = utf8_reader{};
  // A character cut short that was not known to be UTF-8: its bytes are
  // keys, as the escape stages take them.
  decoded_keys keys = release_held(decoder, now_ms);
  if (decoder.stage == AFTER_ESC) append(keys, one(ESC));
  decoder.stage = PLAIN;
  return keys;
}
