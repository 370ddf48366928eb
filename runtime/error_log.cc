#include "runtime/error_log.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/open_file.h"

namespace {

constexpr size_t TEXT_MAXIMUM = 1024;

// Takes uint8_t because a signed char would put bytes from 80h up below 20h and lose them.
bool is_control(uint8_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

error_log_target::error_log_target(const visit_runtime& rt)
    : log(rt.error_log), session(rt.session) {}

std::string error_log_line(const session_info& session, const plat_local_time& t,
                           std::string_view text) {
  char head[128];
  std::snprintf(head, sizeof head, "%02d-%02d-%04d %02d:%02d:%02d node %u #%04u %s: ", t.month,
                t.day, t.year, t.hour, t.minute, t.second, unsigned(session.node_number),
                unsigned(session.caller_number), session.caller_name);
  std::string line = head;
  line += text;
  for (char& c : line)
    if (is_control(uint8_t(c))) c = '?';
  return line + "\r\n";
}

void log_error(error_log_target to, const char* format, ...) {
  const std::string& path = to.log.path;
  if (path.empty()) return;
  char text[TEXT_MAXIMUM];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = error_log_line(to.session, plat_localtime(platform.wall_seconds()), text);
  // A new log's name is flushed with it where the directory allows; where
  // it does not, the fault is told all the same.
  constexpr unsigned APPEND = PLAT_WRITE | PLAT_CREATE | PLAT_APPEND;
  plat_error error;
  file_descriptor log(plat_open(path, APPEND | PLAT_DURABLE_NAME, PLAT_DENY_NONE, &error));
  if (!log.is_open() && error == PLAT_NOT_DURABLE)
    log.reset(plat_open(path, APPEND, PLAT_DENY_NONE, DISCARD_ERROR));
  // One write: whole lines, whatever the other nodes do.
  if (log.is_open() &&
      plat_write(log.fd, line.data(), line.size(), DISCARD_ERROR) == long(line.size()))
    return;
  // The log cannot be written (a directory the door may not write, a full
  // disk): the system log keeps the entry, with the log's name, so the
  // fault is recorded somewhere.
  line.resize(line.size() - 2);  // the system log ends its own lines
  plat_system_log(path + " cannot be written; " + line);
}
