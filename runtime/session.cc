#include "runtime/session.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/error_log.h"
#include "runtime/open_file.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/shared_open.h"
#include "runtime/text_file.h"
#include "runtime/visit_end.h"

namespace {

// The bytes strip_control_bytes takes out of a name.
bool is_control_byte(char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }

}  // namespace

void strip_control_bytes(std::string& name) { std::erase_if(name, is_control_byte); }

void strip_control_bytes(char* name) {
  char* to = name;
  for (const char* from = name; *from; ++from)
    if (!is_control_byte(*from)) *to++ = *from;
  *to = 0;
}

uint32_t hex_to_ulong(const char* text) {
  uint32_t value = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p && *p != ' '; ++p) {
    unsigned v = *p | 0x20u;
    unsigned digit = (v & 0x0F) + ((v & 0x40) ? 9 : 0);
    value = value * 16 + digit;
  }
  return value;
}

// ---- Loading the session ---------------------------------------------------
//
// XTRN.DAT, written by the host into the node directory, one value per line
// (CR LF, or LF alone from today's host). The lines the door keeps:
//    1 caller's name       3 sysop's name        4 chat guru's name
//    5 control directory   6 data directory      7 number of nodes
//    8 this node           9 seconds left       10 terminal: Y colour ANSI, M mono ANSI
//   11 screen rows        13 security level     15 birth date MM/DD/YY
//   17 user number        19 serial port (0 local)
//   31 address of the host's modem status word (kept; no use on Linux)
//   32 N, the number of external programs, their names on lines 33 to 32+N
//   37+N expiry date, hexadecimal seconds since 1970
// A file that ends before line 37+N is refused at start-up.

namespace {

// The longest part of a drop-file line that is kept: more than any path.
constexpr size_t DROP_LINE_LIMIT = 8192;

struct drop_file_reader {
  text_reader reader;
  std::string line;
  int line_number = 0;   // lines read so far, those past the end too
  int missing_line = 0;  // the first line wanted past the end; 0 while none

  // The next line as read (its line feed included), empty past the end.
  // Lines are taken whole, however long: today's host writes paths of any
  // length on lines 5 and 6. Only what no field can use (past
  // DROP_LINE_LIMIT) is passed over, so a line never turns into two.
  const std::string& next() {
    ++line_number;
    if (!text_read_piece(reader, line, DROP_LINE_LIMIT) && missing_line == 0)
      missing_line = line_number;
    std::string rest;
    while (!line.empty() && line.back() != '\n' && text_read_piece(reader, rest, DROP_LINE_LIMIT))
      if (rest.back() == '\n') line.push_back('\n');
    return line;
  }
  void skip(int count) {
    for (int i = 0; i < count; ++i) next();
  }
  uint32_t number() { return parse_decimal(next().c_str()); }
  // A name: as many characters as the field holds before its NUL, trimmed
  // and without control bytes.
  template <size_t N>
  void name(char (&field)[N]) {
    std::string value = next().substr(0, N - 1);
    trim_line(value);
    strip_control_bytes(value);
    copy_text(field, value);
  }
  // A directory: one that begins with "." is relative to the node directory.
  // Kept whole, since a Linux path cut short names another directory.
  std::string directory(const std::string& node_path) {
    std::string value = next();
    if (!value.empty() && value[0] == '.') value = node_path + value;
    trim_line(value);
    return value;
  }
};

// A start-up failure goes on the sysop's record with the file's full
// path, whatever the screen showed, and ends the visit.
[[noreturn]] void startup_failed(visit_runtime& rt, const std::string& text) {
  log_error(rt, "Start-up failed: %s", text.c_str());
  end_visit(1);
}

// "/bbs/ctrl/NODE.DAB cannot be opened: No such file or directory".
std::string not_opened(const std::string& path, const plat_error& error) {
  return plat_full_path(path) + " cannot be opened: " + plat_error_reason(error);
}

[[noreturn]] void drop_file_missing(visit_runtime& rt, const std::string& path,
                                    const plat_error& error) {
  out_raw(rt, "TOLLDOOR - Release: 2.0 \xE0lpha\r\n");
  out_raw_printf(rt, "\r\nFATAL ERROR #004 - Unable To Open \"%s\"", path.c_str());
  out_raw(rt, "\r\nHow To Solve This: Make sure the SBBSNODE is set to the proper directory");
  out_raw(rt, "\r\n                   or make sure the XTRN.DAT file is being made by SBBS");
  out_raw(rt, "\r\n                   and is being placed in the NODE directory by SBBS");
  out_raw(rt, "\r\nExample: TOLLDOOR c:\\sbbs\\node1\r\n");
  startup_failed(rt, not_opened(path, error));
}

// A drop file cut short would leave the caller's time, level and expiry at
// 0 and end the visit at the first key: it is refused before the menu.
[[noreturn]] void drop_file_short(visit_runtime& rt, const std::string& path, int missing_line) {
  out_raw_printf(rt, "Error reading %s: it ends before line %d\r\n", path.c_str(), missing_line);
  startup_failed(rt, plat_full_path(path) + " " + drop_file_short_text(missing_line));
}

void read_program_names(visit_runtime& rt, drop_file_reader& in) {
  rt.session.program_count = uint16_t(in.number());
  try {
    rt.session.program_names.reserve(rt.session.program_count);
  } catch (const std::bad_alloc&) {
    out_raw_printf(rt, "Allocation error 1: %u\r\n", 2u * rt.session.program_count);
    startup_failed(rt, "no memory for the " + std::to_string(rt.session.program_count) +
                           " program names of " + plat_full_path(drop_file_path(rt.session)));
  }
  for (unsigned i = 0; i < rt.session.program_count; ++i) {
    std::string name = in.next();
    trim_line(name);
    strip_control_bytes(name);
    try {
      rt.session.program_names.push_back(name);
    } catch (const std::bad_alloc&) {
      out_raw_printf(rt, "Allocation error 2 (%u): %u\r\n", i, unsigned(name.size() + 1));
      startup_failed(rt, "no memory for program name " + std::to_string(i + 1) + " of " +
                             plat_full_path(drop_file_path(rt.session)));
    }
  }
}

}  // namespace

std::string drop_file_path(const session_info& session) { return session.node_path + "XTRN.DAT"; }

std::string drop_file_short_text(int missing_line) {
  return "ends before line " + std::to_string(missing_line) +
         ", a line the door reads (lines 1 to 37+N, N the count of line 32)";
}

drop_file_outcome read_drop_file(visit_runtime& rt) {
  drop_file_outcome outcome;
  drop_file_reader in;
  if (!text_open(in.reader, drop_file_path(rt.session), &outcome.error)) return outcome;
  in.name(rt.session.caller_name);
  in.skip(1);
  in.name(rt.session.sysop_name);
  in.name(rt.session.guru_name);
  rt.session.control_path = in.directory(rt.session.node_path);
  rt.session.data_path = in.directory(rt.session.node_path);
  rt.session.node_count = uint8_t(in.number());
  rt.session.node_number = uint8_t(in.number());
  rt.session.time_left = in.number();
  switch (in.next().c_str()[0]) {
    case 'Y': rt.session.terminal_flags = TERM_ANSI | TERM_COLOR; break;
    case 'M': rt.session.terminal_flags = TERM_ANSI; break;
    default: rt.session.terminal_flags = 0; break;
  }
  rt.session.screen_rows = uint8_t(in.number());
  in.skip(1);
  rt.session.security_level = uint8_t(in.number());
  in.skip(1);
  // The birth date is taken as it stands (not trimmed), without its line end.
  std::string birth = in.next().substr(0, 8);
  birth = birth.substr(0, birth.find('\n'));
  copy_text(rt.session.birth_date, birth);
  in.skip(1);
  rt.session.caller_number = uint16_t(in.number());
  in.skip(1);
  rt.session.comm_port = uint8_t(in.number());
  in.skip(11);
  rt.session.carrier_word_addr = in.number();
  read_program_names(rt, in);
  in.skip(4);
  std::string expiry = in.next();
  trim_line(expiry);
  rt.session.expiry_time = hex_to_ulong(expiry.c_str());
  outcome.missing_line = in.missing_line;
  return outcome;
}

namespace {

constexpr const char* INTRSBBS_NAME = "INTRSBBS.DAT";

// INTRSBBS.DAT, left by the host beside XTRN.DAT, replaces the modem status
// word's address; the door consumes it. `spellings`: the node directory's
// names that spell it (the host of today writes none).
void read_intrsbbs(visit_runtime& rt, const std::vector<std::string>& spellings) {
  if (spellings.empty()) return;
  bool as_given = std::find(spellings.begin(), spellings.end(), INTRSBBS_NAME) != spellings.end();
  std::string path = rt.session.node_path + (as_given ? INTRSBBS_NAME : spellings.front());
  if (!plat_file_exists(path)) return;
  text_reader reader;
  plat_error error;
  if (!text_open(reader, path, &error)) {
    out_raw_printf(rt, "Can't open %s\n", path.c_str());
    startup_failed(rt, not_opened(path, error));
  }
  std::string line;
  read_value_line(reader, line);
  rt.session.carrier_word_addr = parse_decimal(line.c_str());
  text_close(reader);
  plat_unlink(path);
}

void start_runtime_state(visit_runtime& rt) {
  rt.session.start_time = uint32_t(platform.wall_seconds());
  rt.session.start_monotonic_ms = platform.monotonic_ms();
  rt.line_editor = line_editor_state{};
  set_attr(rt, ATTR_NORMAL);
  set_session_start_values(rt.session);
  rt.output.line_count = 0;
  rt.output.abort_flag = 0;
}

// Where a host directory came from: " (the directory of line 5 of
// /bbs/node1/XTRN.DAT)".
std::string came_from(const session_info& session, int drop_line) {
  return " (the directory of line " + std::to_string(drop_line) + " of " +
         plat_full_path(drop_file_path(session)) + ")";
}

// NODE.DAB stays open for the run, shared with every node (record locks do
// the rest).
void open_node_file(visit_runtime& rt) {
  std::string path = rt.session.control_path + "NODE.DAB";
  plat_error error;
  rt.session.node_file = plat_open(path, PLAT_READ_WRITE | PLAT_LOWER_CASE_FIRST, PLAT_DENY_NONE,
                                   &error);
  if (rt.session.node_file < 0) {
    out_printf(rt, "\r\n\aError opening %s\r\n", path.c_str());
    startup_failed(rt, not_opened(path, error) + came_from(rt.session, DROP_LINE_CONTROL_DIR));
  }
}

// USER/NAME.DAT holds fixed records of a name and CR LF; a CR as the 26th
// byte means 25-character names, anything else (a short file too) 30.
void probe_name_file(visit_runtime& rt) {
  std::string path = rt.session.data_path + USER_NAMES_FILE;
  plat_error error;
  file_descriptor names(open_shared(rt, path, PLAT_READ | PLAT_LOWER_CASE_FIRST, &error));
  if (!names.is_open()) {
    out_raw_printf(rt, "\r\n\aError opening %s\r\n", path.c_str());
    startup_failed(rt, not_opened(path, error) + came_from(rt.session, DROP_LINE_DATA_DIR));
  }
  uint8_t first[30] = {};
  long got = plat_read(names.fd, first, 26, DISCARD_ERROR);
  rt.session.name_length = (got == 26 && first[25] == '\r') ? 25 : 30;
}

}  // namespace

void load_session(visit_runtime& rt) {
  // Ctrl-Break is the platform's SIGINT, which poll_key hands to
  // break_handler; there is no multitasker to find.
  rt.session.desqview_version = 0;
  // The node directory is read first, once: its names give XTRN.DAT's
  // spelling (today's host may write it in lower case) and say whether
  // INTRSBBS.DAT is there in any spelling, where trying each name in each
  // spelling would cost more calls than the read.
  std::vector<std::string> intrsbbs = plat_names_like(rt.session.node_path, INTRSBBS_NAME);
  drop_file_outcome drop_file = read_drop_file(rt);
  if (drop_file.error != PLAT_OK)
    drop_file_missing(rt, drop_file_path(rt.session), drop_file.error);
  if (drop_file.missing_line)
    drop_file_short(rt, drop_file_path(rt.session), drop_file.missing_line);
  read_intrsbbs(rt, intrsbbs);
  start_runtime_state(rt);
  open_node_file(rt);
  probe_name_file(rt);
}
