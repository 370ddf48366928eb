// The caller's session as the runtime keeps it: the plain structure that
// the host's files fill at start-up (load_session, session.h), a part of
// the visit's runtime state (visit_runtime.h) that every part of the
// runtime reads. It sits below all of them and includes none.
#pragma once


#include <cstdint>
#include <string>
#include <vector>

// Bits of session_info::terminal_flags.
constexpr uint8_t TERM_ANSI = 0x01;   // ANSI escape sequences are understood
constexpr uint8_t TERM_COLOR = 0x02;  // colour is shown

// The host's list of user names, under session.data_path. Written with '/',
// as every path the door shows is (the platform takes either separator).
constexpr const char* USER_NAMES_FILE = "USER/NAME.DAT";

struct session_info {
  std::string node_path;       // node directory, always ending in a separator
  char caller_name[26];        // XTRN.DAT line 1, at most 25 characters
  char sysop_name[41];         // line 3
  char guru_name[41];          // line 4
  std::string control_path;    // line 5: holds NODE.DAB
  std::string data_path;       // line 6: holds USER/NAME.DAT and MSGS/
  uint8_t node_count;          // line 7
  uint8_t node_number;         // line 8, 1-255
  uint32_t time_left;          // line 9: seconds the caller may stay from start_time (up to
                               // 86,400 from today's host for a caller exempt from time limits)
  uint8_t terminal_flags;      // line 10: TERM_ANSI, TERM_COLOR
  bool utf8_terminal;          // start option --utf8: the caller's terminal shows and sends UTF-8
  uint8_t screen_rows;         // line 11
  uint8_t security_level;      // line 13: 90 and above is a sysop
  char birth_date[9];          // line 15: MM/DD/YY, not trimmed
  uint16_t caller_number;      // line 17
  uint8_t comm_port;           // line 19: 0 for a local session
  uint32_t carrier_word_addr;  // line 31, or INTRSBBS.DAT: kept, never used as an address
  uint16_t program_count;      // line 32
  std::vector<std::string> program_names;  // the host's external programs, entry 1 first
  uint32_t expiry_time;                    // line 37+N, hexadecimal seconds since 1970
  uint32_t start_time;                     // wall-clock second the session was loaded
  int64_t start_monotonic_ms;              // the same moment on the monotonic clock (time limit)
  uint8_t name_length;                     // width of a name in USER/NAME.DAT: 25 or 30
  int node_file = -1;         // NODE.DAB, open read/write for the whole run; -1 when closed
  uint16_t desqview_version;  // 0: no multitasker to yield to

  // Runtime start values, which the host's files do not give.
  uint16_t warn_seconds = 60;      // seconds without a key before the warning bells
  uint16_t timeout_seconds = 120;  // seconds without a key before the door ends
  uint8_t menu_text_attr = 2;      // menu text in menu_line
  uint8_t menu_key_attr = 15;      // menu hot keys in menu_line
  uint8_t last_node_messaged = 0;  // default node of the message-a-node dialogue; 0 = none
};

// Callers of this level and above are sysops: never timed out, they see
// hidden nodes and anonymous users, reach every node and get the sysop
// commands.
constexpr uint8_t SYSOP_LEVEL = 90;
inline bool is_sysop(const session_info& session) { return session.security_level >= SYSOP_LEVEL; }

// The caller's terminal understands ANSI escape sequences.
inline bool ansi_terminal(const session_info& session) {
  return (session.terminal_flags & TERM_ANSI) != 0;
}

// Puts the runtime's start values back, as a new session_info has them
// (load_session does, whatever was set before it).
void set_session_start_values(session_info& session);
