// Builders and editors for the host's files, so a test can set up the
// exact node states, callers and users it needs in a scratch tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// ---- node.dab: one 15-byte record per node, node 1 first, little-endian.
struct node_fields {
  uint8_t status = 0;  // 0 waiting, 3 in use, 4 in use hidden, 5 offline, ...
  uint8_t errors = 0;
  uint8_t action = 0;         // what the user does: 0 main menu, 8 external program, ...
  uint16_t user = 0;          // user number
  uint16_t connect_rate = 0;  // bits per second, 0 local
  uint16_t misc = 0;  // flags: 0x0001 anonymous, 0x0010 no messages, 0x0800 message waiting, ...
  uint16_t aux = 0;
  uint32_t host_bytes = 0;  // the host's last four bytes, little-endian
  bool operator==(const node_fields&) const = default;
};

std::string node_record_bytes(const node_fields& node);  // exactly 15 bytes
node_fields parse_node_record(std::string_view bytes);   // throws unless 15 bytes
std::string node_file_bytes(const std::vector<node_fields>& nodes);
// Record `node` (1 = first) of a node.dab file; throws when the file is short.
node_fields read_node_record(const std::string& path, int node);
// Replaces record `node` of a node.dab file, extending the file with
// zero records when it is short.
void write_node_record(const std::string& path, int node, const node_fields& fields);

// ---- xtrn.dat: the host's drop file, one value per line, CR LF.
// Numbers of the lines the door reads (the rest it passes over).
inline constexpr int XTRN_NAME = 1;
inline constexpr int XTRN_SYSOP_NAME = 3;
inline constexpr int XTRN_GURU_NAME = 4;
inline constexpr int XTRN_CONTROL_DIR = 5;
inline constexpr int XTRN_DATA_DIR = 6;
inline constexpr int XTRN_NODE_COUNT = 7;
inline constexpr int XTRN_NODE_NUMBER = 8;
inline constexpr int XTRN_TIME_LEFT = 9;
inline constexpr int XTRN_TERMINAL = 10;  // "Y" colour ANSI, "M" monochrome ANSI, else plain
inline constexpr int XTRN_ROWS = 11;
inline constexpr int XTRN_LEVEL = 13;
inline constexpr int XTRN_BIRTH_DATE = 15;  // MM/DD/YY
inline constexpr int XTRN_USER_NUMBER = 17;
inline constexpr int XTRN_COMM_PORT = 19;
inline constexpr int XTRN_CARRIER_ADDR = 31;
inline constexpr int XTRN_PROGRAM_COUNT = 32;  // N; the program names follow
// The expiry line (hexadecimal seconds since 1970) comes after the N names.
constexpr int xtrn_expiry_line(int program_count) { return 37 + program_count; }

// The caller a drop file describes; the defaults are the sample sysop.
struct xtrn_fields {
  std::string name = "THE SYSOP";
  std::string real_name = "Sysop";  // line 2, passed over by the door
  std::string sysop_name = "The Sysop";
  std::string guru_name = "The Guru";
  std::string control_dir = "../ctrl/";
  std::string data_dir = "../data/";
  int node_count = 5;
  int node_number = 1;
  long time_left = 14400;  // seconds
  std::string terminal = "Y";
  int rows = 24;
  int level = 90;
  std::string birth_date = "04/12/68";
  int user_number = 1;
  int comm_port = 0;
  long carrier_addr = 0;
  std::vector<std::string> programs = {"TOLLDOOR 1-900 Redemption", "Space Traders"};
  std::string expiry_hex = "72bbba80";
};

// The whole file: 42 + N lines, each ending in CR LF.
std::string make_xtrn(const xtrn_fields& fields);

// ---- user/name.dat: one record per user, user 1 first: the name padded
// with 0x03 to `width` bytes (25 or 30), then CR LF. An empty name is a
// deleted user.
std::string name_record(std::string_view name, int width = 25);
std::string name_file_bytes(const std::vector<std::string>& names, int width = 25);

}  // namespace support
