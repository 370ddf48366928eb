// Turns the bytes a caller's terminal sends into keys, one key per key
// press, before any prompt sees them.
//
// A terminal sends most editing keys as escape sequences: CSI (ESC [) or SS3
// (ESC O), then parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh and one
// final byte 40h-7Eh. The ones the line editor acts on become its control
// keys:
//   Right  ESC[C ESC OC                            -> Ctrl-F
//   Left   ESC[D ESC OD                            -> Ctrl-]
//   Home   ESC[H ESC[1~ ESC[7~ ESC OH ESC[214z     -> Ctrl-B
//   End    ESC[F ESC[4~ ESC[8~ ESC OF ESC[K ESC[220z -> Ctrl-E
//   Delete ESC[3~                                  -> DEL
//   Insert ESC[2~ ESC[@ ESC[L ESC[247z             -> Ctrl-_
// (with the variants doc/developers.md lists, "The key decoder"). Every
// other complete sequence (Up, Down, page and function keys, reports) is
// dropped whole. An ESC not followed by "[" or "O" is the Escape key
// followed by that key. A sequence broken by a byte that cannot belong to
// it is dropped and the byte is taken as a key of its own; one cut off by a
// pause of KEY_SEQUENCE_PAUSE_MS is dropped (a lone ESC then is Escape).
//
// DEL (7Fh) is the Delete key until the caller's terminal shows it is of
// the xterm kind (a UTF-8 caller, or a Delete key sent as a sequence), then
// Backspace (08h). Well-formed UTF-8 is read as the PC character it encodes
// (no key when the set lacks it); a UTF-8 caller's broken UTF-8 is
// dropped, anyone else's other bytes are PC characters of their own.
// doc/developers.md ("The key decoder") tells why.
#pragma once

#include <cstdint>

#include "runtime/charset.h"

// Longest pause between two bytes of one key's sequence. Terminals send a
// sequence in one write; even over a slow link its bytes come well within
// this, while a person typing ESC and then "[" by hand rarely does.
constexpr int64_t KEY_SEQUENCE_PAUSE_MS = 500;

struct key_decoder {
  utf8_reader utf8;         // a UTF-8 character being reassembled
  uint8_t stage;            // where in an escape sequence (see key_decode.cc)
  bool ss3;                 // the sequence began ESC O
  char parameters[16];      // parameter and intermediate bytes, in order
  uint8_t parameter_count;  // bytes stored in parameters
  bool overlong;            // more bytes came than parameters holds
  int64_t last_byte_ms;     // when the latest byte of an unfinished sequence came
  bool delete_sent;         // the terminal has sent its Delete key as a sequence
  uint8_t held[3];          // not UTF-8: bytes of a UTF-8 character so far
  uint8_t held_count;
};

// The most keys one byte can give: the bytes of a UTF-8 character broken off
// (three held, the last byte, the first after an Escape key).
constexpr int DECODED_KEYS_MAX = 5;

struct decoded_keys {
  uint8_t count;
  uint8_t key[DECODED_KEYS_MAX];
};

void key_decoder_reset(key_decoder& decoder);

// Feeds one byte from the caller at the time now_ms; utf8 when the caller's
// terminal speaks UTF-8.
decoded_keys decode_key_byte(key_decoder& decoder, uint8_t byte, bool utf8, int64_t now_ms);

// Whether the caller's DEL is his Backspace key (see above); utf8 as for
// decode_key_byte.
bool del_is_backspace(const key_decoder& decoder, bool utf8);

// The time at which an unfinished sequence counts as cut off, or -1 when
// nothing is unfinished.
int64_t decode_deadline(const key_decoder& decoder);

// Ends an unfinished sequence once its deadline has passed: a lone ESC is
// the Escape key, anything else is dropped. Nothing before the deadline.
decoded_keys decode_expire(key_decoder& decoder, int64_t now_ms);
