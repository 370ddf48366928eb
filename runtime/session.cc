#include "runtime/session.h"

#include <cstring>

session_info session;

void session_reset() {
  session = session_info{};
  session.node_file = -1;
  session.warn_seconds = 60;
  session.timeout_seconds = 120;
  session.menu_text_attr = 2;
  session.menu_key_attr = 15;
}

namespace {

// The trailing bytes trim_line removes: blanks and control characters, and
// bytes 80h-FFh (taken as signed, they are all 32 or less).
bool trims(char c) { return static_cast<signed char>(c) <= 32; }

}  // namespace

void trim_line(std::string& text) {
  size_t tab = text.find('\t');
  if (tab != std::string::npos) text.resize(tab);
  while (!text.empty() && trims(text.back())) text.pop_back();
}

void trim_line(char* text) {
  char* tab = std::strchr(text, '\t');
  if (tab) *tab = 0;
  size_t n = std::strlen(text);
  while (n > 0 && trims(text[n - 1])) text[--n] = 0;
}

uint32_t hex_to_ulong(const char* text) {
  uint32_t value = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && *p != ' '; ++p) {
    unsigned v = *p | 0x20u;
    unsigned digit = (v & 0x0F) + ((v & 0x40) ? 9 : 0);
    value = value * 16 + digit;
  }
  return value;
}

uint32_t parse_decimal(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + uint32_t(*p++ - '0');
  return negative ? uint32_t(0) - value : value;
}
