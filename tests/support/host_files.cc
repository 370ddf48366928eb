/*
 * Turns host records into exact bytes and back, for tests that need a known node, caller or user
 * file. Node records are packed field by field, low byte first, so the result does not depend on
 * struct padding or on the machine's byte order. Access to a single record in a file goes through
 * the same pack and parse functions; the writer loads the whole file, patches one slot and stores
 * everything again. The drop file and the name file are only built here, not parsed.
 */
#include "tests/support/host_files.h"

#include <stdexcept>

#include "tests/support/files.h"

namespace support {

namespace {

// Three single bytes, four 16-bit values and one 32-bit value: 3 + 8 + 4 = 15. It must agree with
// the order in node_record_bytes and the offsets in parse_node_record.
constexpr std::size_t NODE_RECORD_SIZE = 15;

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

uint16_t get16(std::string_view b, std::size_t at) {
  // Without the unsigned casts a byte of 0x80 or more could be sign-extended and spoil the high
  // half: 0x80 0x70 must give 0x7080.
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

std::string node_record_bytes(const node_fields& node) {
  std::string out;
  out += static_cast<char>(node.status);
  out += static_cast<char>(node.errors);
  out += static_cast<char>(node.action);
  put16(out, node.user);
  put16(out, node.connect_rate);
  put16(out, node.misc);
  put16(out, node.aux);
  put16(out, static_cast<uint16_t>(node.host_bytes & 0xFFFF));
  put16(out, static_cast<uint16_t>(node.host_bytes >> 16));
  return out;
}

node_fields parse_node_record(std::string_view b) {
  if (b.size() != NODE_RECORD_SIZE)
    throw std::runtime_error("a node record is 15 bytes, not " + std::to_string(b.size()));
  node_fields n;
  n.status = static_cast<uint8_t>(b[0]);
  n.errors = static_cast<uint8_t>(b[1]);
  n.action = static_cast<uint8_t>(b[2]);
  n.user = get16(b, 3);
  n.connect_rate = get16(b, 5);
  n.misc = get16(b, 7);
  n.aux = get16(b, 9);
  n.host_bytes = static_cast<uint32_t>(get16(b, 11)) | static_cast<uint32_t>(get16(b, 13)) << 16;
  return n;
}

std::string node_file_bytes(const std::vector<node_fields>& nodes) {
  std::string out;
  for (const auto& n : nodes) out += node_record_bytes(n);
  return out;
}

node_fields read_node_record(const std::string& path, int node) {
  std::string bytes = read_file(path);
  std::size_t at = static_cast<std::size_t>(node - 1) * NODE_RECORD_SIZE;
  // For node 0 the offset wraps round and at + 15 comes to 0, which would pass the size test, so
  // node < 1 is tested too.
  if (node < 1 || at + NODE_RECORD_SIZE > bytes.size())
    throw std::runtime_error(path + " has no record for node " + std::to_string(node));
  return parse_node_record(std::string_view(bytes).substr(at, NODE_RECORD_SIZE));
}

void write_node_record(const std::string& path, int node, const node_fields& fields) {
  if (node < 1) throw std::runtime_error("node numbers start at 1");
  std::string bytes = file_exists(path) ? read_file(path) : std::string();
  std::size_t at = static_cast<std::size_t>(node - 1) * NODE_RECORD_SIZE;
  // Only ever grows the file, so records after this one survive.
  if (bytes.size() < at + NODE_RECORD_SIZE) bytes.resize(at + NODE_RECORD_SIZE, '\0');
  bytes.replace(at, NODE_RECORD_SIZE, node_record_bytes(fields));
  write_file(path, bytes);
}

std::string make_xtrn(const xtrn_fields& f) {
  // With two programs there are 44 lines: the names on 33 and 34, the expiry on 39. Lines not set
  // below stay "0".
  std::vector<std::string> lines(42 + f.programs.size(), "0");
  auto set = [&](int line, std::string value) {
    lines[static_cast<std::size_t>(line - 1)] = std::move(value);
  };
  set(XTRN_NAME, f.name);
  // Lines 2, 16 and 18 are passed over by the door; they hold what a host
  // would put there (real name, sex, phone number).
  set(2, f.real_name);
  set(16, "M");
  set(18, "555-555-0100");
  set(XTRN_SYSOP_NAME, f.sysop_name);
  set(XTRN_GURU_NAME, f.guru_name);
  set(XTRN_CONTROL_DIR, f.control_dir);
  set(XTRN_DATA_DIR, f.data_dir);
  set(XTRN_NODE_COUNT, std::to_string(f.node_count));
  set(XTRN_NODE_NUMBER, std::to_string(f.node_number));
  set(XTRN_TIME_LEFT, std::to_string(f.time_left));
  set(XTRN_TERMINAL, f.terminal);
  set(XTRN_ROWS, std::to_string(f.rows));
  set(XTRN_LEVEL, std::to_string(f.level));
  set(XTRN_BIRTH_DATE, f.birth_date);
  set(XTRN_USER_NUMBER, std::to_string(f.user_number));
  set(XTRN_COMM_PORT, std::to_string(f.comm_port));
  set(XTRN_CARRIER_ADDR, std::to_string(f.carrier_addr));
  set(XTRN_PROGRAM_COUNT, std::to_string(f.programs.size()));
  for (std::size_t i = 0; i < f.programs.size(); ++i) set(33 + static_cast<int>(i), f.programs[i]);
  set(xtrn_expiry_line(static_cast<int>(f.programs.size())), f.expiry_hex);
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string name_record(std::string_view name, int width) {
  std::string out(name.substr(0, static_cast<std::size_t>(width)));
  // The name is already cut to width, so this only pads; an empty name becomes width bytes of
  // 0x03.
  out.resize(static_cast<std::size_t>(width), '\x03');
  return out + "\r\n";
}

std::string name_file_bytes(const std::vector<std::string>& names, int width) {
  std::string out;
  for (const auto& n : names) out += name_record(n, width);
  return out;
}

}  // namespace support
