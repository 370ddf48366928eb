// The interaction layer's writers: the terminal's, with what its status
// asks for acted on at once, as the byte that raised it went out.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/interaction.h"
#include "runtime/session_state.h"
#include "runtime/visit_end.h"

namespace {

constexpr size_t FORMAT_BUFFER = 1024;

// The caller found gone ends the visit; a full page pauses.
void settle() {
  if (output.hung_up) {
    output.hung_up = false;
    output.pause_due = false;
    end_visit(0);
  }
  if (output.pause_due) {
    output.pause_due = false;
    pause_prompt();
  }
}

// term_text, pausing wherever it stops for a full page, to the text's end.
void write_text(std::string_view text) {
  for (;;) {
    size_t taken = term_text(text);
    bool paused = output.pause_due;
    settle();
    if (!paused) return;
    text.remove_prefix(taken);
  }
}

}  // namespace

void out_char(uint8_t c) {
  term_char(c);
  settle();
}

void out_plain(const char* text) {
  while (*text) out_char(uint8_t(*text++));
}

void out_text(const char* text) { write_text(std::string_view(text, std::strlen(text))); }

void out_text_bytes(std::string_view text) { write_text(text); }

void out_printf(const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_text(buffer);
}

void out_printf_plain(const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_plain(buffer);
}

void out_printf_wrapped(const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_text(wrap_lines(buffer).c_str());
}

void apply_code(uint8_t code) {
  term_apply_code(code);
  settle();
}

void set_attr(uint8_t attr) {
  term_set_attr(attr);
  settle();
}

void clear_screen() {
  term_clear_screen();
  settle();
}

void menu_line(const char* text) {
  bool plain = !ansi_terminal();
  set_attr(session.menu_text_attr);
  for (const char* p = text; *p; ++p) {
    if (*p == '~' && p[1] != 0) {
      if (plain) out_char('(');
      set_attr(session.menu_key_attr);
      out_char(uint8_t(p[1]));
      if (plain) out_char(')');
      set_attr(session.menu_text_attr);
      ++p;
    } else {
      out_char(uint8_t(*p));
    }
  }
  set_attr(ATTR_NORMAL);
}

void out_raw(std::string_view bytes) {
  term_raw(bytes);
  settle();
}

void out_raw_printf(const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_raw(buffer);
}

void out_flush() {
  term_flush();
  settle();
}
