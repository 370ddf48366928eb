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
void settle(visit_runtime& rt) {
  if (rt.output.hung_up) {
    rt.output.hung_up = false;
    rt.output.pause_due = false;
    end_visit(0);
  }
  if (rt.output.pause_due) {
    rt.output.pause_due = false;
    pause_prompt(rt);
  }
}

// term_text, pausing wherever it stops for a full page, to the text's end.
void write_text(visit_runtime& rt, std::string_view text) {
  for (;;) {
    size_t taken = term_text(rt.output, rt.session, text);
    bool paused = rt.output.pause_due;
    settle(rt);
    if (!paused) return;
    text.remove_prefix(taken);
  }
}

}  // namespace

void out_char(visit_runtime& rt, uint8_t c) {
  term_char(rt.output, rt.session, c);
  settle(rt);
}

void out_plain(visit_runtime& rt, const char* text) {
  while (*text) out_char(rt, uint8_t(*text++));
}

void out_text(visit_runtime& rt, const char* text) {
  write_text(rt, std::string_view(text, std::strlen(text)));
}

void out_text_bytes(visit_runtime& rt, std::string_view text) { write_text(rt, text); }

void out_printf(visit_runtime& rt, const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_text(rt, buffer);
}

void out_printf_plain(visit_runtime& rt, const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_plain(rt, buffer);
}

void out_printf_wrapped(visit_runtime& rt, const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_text(rt, wrap_lines(buffer).c_str());
}

void apply_code(visit_runtime& rt, uint8_t code) {
  term_apply_code(rt.output, rt.session, code);
  settle(rt);
}

void set_attr(visit_runtime& rt, uint8_t attr) {
  term_set_attr(rt.output, rt.session, attr);
  settle(rt);
}

void clear_screen(visit_runtime& rt) {
  term_clear_screen(rt.output, rt.session);
  settle(rt);
}

void menu_line(visit_runtime& rt, const char* text) {
  bool plain = !ansi_terminal(rt.session);
  set_attr(rt, rt.session.menu_text_attr);
  for (const char* p = text; *p; ++p) {
    if (*p == '~' && p[1] != 0) {
      if (plain) out_char(rt, '(');
      set_attr(rt, rt.session.menu_key_attr);
      out_char(rt, uint8_t(p[1]));
      if (plain) out_char(rt, ')');
      set_attr(rt, rt.session.menu_text_attr);
      ++p;
    } else {
      out_char(rt, uint8_t(*p));
    }
  }
  set_attr(rt, ATTR_NORMAL);
}

void out_raw(visit_runtime& rt, std::string_view bytes) {
  term_raw(rt.output, rt.session, bytes);
  settle(rt);
}

void out_raw_printf(visit_runtime& rt, const char* format, ...) {
  char buffer[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out_raw(rt, buffer);
}

void out_flush(visit_runtime& rt) {
  term_flush(rt.output, rt.session);
  settle(rt);
}
