/*
 * Both directions are single passes but not inverses: a lone CR is written out yet dropped on
 * reading.
 */
#include "text_stream.h"

namespace {
constexpr char CTRL_Z = 0x1A;  // end of a DOS text file
}

std::string text_stream_read(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (char c : raw) {
    if (c == CTRL_Z) break;
    if (c != '\r') text.push_back(c);
  }
  return text;
}

std::string text_stream_write(std::string_view text) {
  std::string raw;
  // Room for one CR per 32 characters.
  raw.reserve(text.size() + text.size() / 32 + 2);
  for (char c : text) {
    if (c == '\n') raw.push_back('\r');
    raw.push_back(c);
  }
  return raw;
}
