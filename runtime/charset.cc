/*
 * Converts between single bytes and Unicode through one table, indexed by byte in one direction
 * and searched by value in the other, so the two cannot disagree. Apart from that it decodes UTF-8
 * byte by byte. The decoder keeps its state in the caller's reader, so each input stream needs its
 * own.
 */
#include "runtime/charset.h"

namespace {

// Code points of the bytes 80h-FFh: accented letters, currency and
// punctuation, the line and block drawings, Greek letters and mathematics.
constexpr char16_t HIGH_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

char32_t cp437_code_point(uint8_t byte) { return byte < 0x80 ? byte : HIGH_HALF[byte - 0x80]; }

size_t cp437_to_utf8(uint8_t byte, uint8_t out[3]) {
  char32_t cp = cp437_code_point(byte);
  if (cp < 0x80) {
    out[0] = uint8_t(cp);
    return 1;
  }
  // C7h needs two bytes: C7h >> 6 is 3, giving C3h, and the low six bits are 7, giving 87h.
  if (cp < 0x800) {
    out[0] = uint8_t(0xC0 | (cp >> 6));
    out[1] = uint8_t(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = uint8_t(0xE0 | (cp >> 12));
  out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
  out[2] = uint8_t(0x80 | (cp & 0x3F));
  return 3;
}

// The result is an int so that -1 stays distinct from byte FFh, the answer for U+00A0.
int cp437_from_code_point(char32_t code_point) {
  if (code_point < 0x80) return int(code_point);
  for (int i = 0; i < 128; ++i)
    if (HIGH_HALF[i] == code_point) return 0x80 + i;
  return -1;
}

namespace {

// The smallest code point each sequence length may carry (shorter forms
// of the same value are overlong and refused).
constexpr char32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

// Sets out only when it returns code_point. After restart the reader is empty, so feeding the same
// byte again cannot give restart a second time.
utf8_result utf8_feed(utf8_reader& reader, uint8_t byte, char32_t& out) {
  bool continuation = (byte & 0xC0) == 0x80;
  if (reader.needed > 0) {
    if (!continuation) {
      reader = {};
      return utf8_result::restart;
    }
    // For C3h A9h the lead leaves 3, and (3 << 6) | 29h gives E9h.
    reader.code_point = (reader.code_point << 6) | (byte & 0x3F);
    if (--reader.needed > 0) return utf8_result::pending;
    char32_t cp = reader.code_point;
    // Judged before the reader is cleared, because the length picks the minimum: C0h 80h gathers
    // 0, below 80h, and is dropped.
    bool sound = cp >= SMALLEST[reader.length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    reader = {};
    if (!sound) return utf8_result::dropped;
    out = cp;
    return utf8_result::code_point;
  }
  if (byte < 0x80) {
    out = byte;
    return utf8_result::code_point;
  }
  if ((byte & 0xE0) == 0xC0) {
    reader = {char32_t(byte & 0x1F), 1, 2};
  } else if ((byte & 0xF0) == 0xE0) {
    reader = {char32_t(byte & 0x0F), 2, 3};
  } else if ((byte & 0xF8) == 0xF0) {
    // F5h to F7h also get in here; their values start at 140000h, so the final range check drops
    // them.
    reader = {char32_t(byte & 0x07), 3, 4};
  } else {
    return utf8_result::dropped;  // a stray continuation byte, or F8h-FFh
  }
  return utf8_result::pending;
}
