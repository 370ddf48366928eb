// NODE.DAB records: reading and writing them under byte-range locks, and the
// one-line description of a node that the node list shows.
#include "runtime/node_records.h"

#include "runtime/error_log.h"
#include "runtime/file_display.h"
#include "runtime/interaction.h"
#include "runtime/platform.h"
#include "runtime/session_state.h"

namespace {

// Attempts to get a record: the first ten come at once; each later one
// waits about a millisecond, so that a record another node's process holds
// for a moment (it may have been preempted while holding it) is still had,
// and the whole try takes about a tenth of a second at most.
constexpr int READ_ATTEMPTS = 100;
constexpr int IMMEDIATE_ATTEMPTS = 10;
constexpr uint32_t ATTEMPT_PAUSE_MS = 1;

// misc bits that are only shown.
constexpr uint16_t MISC_L = 0x0002;
constexpr uint16_t MISC_I = 0x0004;
constexpr uint16_t MISC_A = 0x0020;
constexpr uint16_t MISC_U = NODE_USER_UPDATED;
constexpr uint16_t MISC_R = 0x0080;
constexpr uint16_t MISC_E = 0x0100;
constexpr uint16_t MISC_D = 0x0200;
constexpr uint16_t PUBLIC_FLAGS = MISC_A | MISC_L | NODE_TELEGRAM_WAITING | NODE_MESSAGE_WAITING |
                                  NODE_NO_MESSAGES;
constexpr uint16_t SYSOP_FLAGS = NODE_ANONYMOUS | MISC_I | MISC_R | MISC_U | MISC_E | MISC_D;

constexpr uint8_t ATTR_NUMBER = 15;    // bright white
constexpr uint8_t ATTR_TEXT = 2;       // green
constexpr uint8_t ATTR_NAME = 10;      // bright green
constexpr uint8_t ATTR_ERRORS = 0x8C;  // blinking bright red

int64_t record_offset(uint8_t node) { return int64_t(node - 1) * NODE_RECORD_SIZE; }

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// One attempt of read_node: PLAT_OK with all 15 bytes in; PLAT_BUSY when
// the record's lock was not had (another process holds it: worth trying
// again); PLAT_SHORT when the file ends before the record's last byte, or
// the system's refusal of the seek or the read (no retry helps).
plat_error try_read(const session_info& session, int64_t offset, bool lock,
                    uint8_t bytes[NODE_RECORD_SIZE]) {
  plat_error error;
  if (!plat_seek(session.node_file, offset, &error)) return error;
  if (lock && !plat_lock_range(session.node_file, offset, NODE_RECORD_SIZE, true, &error))
    return plat_error_as(PLAT_BUSY, error);
  long got = plat_read(session.node_file, bytes, NODE_RECORD_SIZE, &error);
  if (got < 0) return error;
  return got == NODE_RECORD_SIZE ? PLAT_OK : PLAT_SHORT;
}

// Action texts by action value; the ones that take a value are formatted by
// write_action.
const char* const action_texts[] = {
    "at main menu",                 // 0
    "reading messages",             // 1
    "reading mail",                 // 2
    "sending mail",                 // 3
    "reading text files",           // 4
    "reading sent mail",            // 5
    "posting message",              // 6
    "posting auto-message",         // 7
    nullptr,                        // 8  external program
    "changing defaults",            // 9
    "at transfer menu",             // 10
    "downloading",                  // 11 (the ETA follows the speed)
    "uploading",                    // 12
    "transferring bidirectional",   // 13
    "listing files",                // 14
    "logging on",                   // 15
    nullptr,                        // 16 local chat with the sysop
    nullptr,                        // 17 multinode chat
    nullptr,                        // 18 chat with the guru
    "in chat section",              // 19
    "performing sysop activities",  // 20
    "transferring QWK packet",      // 21
    nullptr,                        // 22 private chat
    nullptr,                        // 23 paging for private chat
    nullptr,                        // 24 retrieving from a device
};
constexpr unsigned ACTION_COUNT = sizeof action_texts / sizeof action_texts[0];

// Action 8: aux is the entry of the host's program list, 1 first; 0 is the
// program menu.
void write_external_program(visit_runtime& rt, uint16_t aux) {
  if (aux == 0) {
    out_text(rt, "at external program menu");
    return;
  }
  const char* name = "";
  if (aux <= rt.session.program_count && aux <= rt.session.program_names.size())
    name = rt.session.program_names[aux - 1].c_str();
  out_printf(rt, "running %s", *name ? name : "external program");
}

// Action 17: aux's low byte is the channel (0: the global one); bits 8-12
// mark a channel the user created.
void write_multinode_chat(visit_runtime& rt, uint16_t aux) {
  if (aux == 0) {
    out_text(rt, "in multinode global chat channel");
    return;
  }
  out_printf(rt, "in multinode chat channel %d", aux & 0xFF);
  if (aux & 0x1F00) out_char(rt, '*');
}

void write_action(visit_runtime& rt, const node_record& record) {
  uint8_t action = record.action;
  switch (action) {
    case 8: write_external_program(rt, record.aux); return;
    case 16: out_printf(rt, "in local chat with %s", rt.session.sysop_name); return;
    case 17: write_multinode_chat(rt, record.aux); return;
    case 18: out_printf(rt, "chatting with %s", rt.session.guru_name); return;
    case 22: out_printf(rt, "in private chat with node %u", record.aux); return;
    case 23: out_printf(rt, "paging node %u for private chat", record.aux); return;
    case 24: out_printf(rt, "retrieving from device #%d", record.aux); return;
    default: break;
  }
  if (action < ACTION_COUNT && action_texts[action])
    out_text(rt, action_texts[action]);
  else
    out_printf(rt, "%d", action);
}

// The connection of a caller on line: a bit rate, or (today's host, whose
// callers come over the network) the protocol in place of one.
void write_connection(visit_runtime& rt, uint16_t rate) {
  switch (rate) {
    case 0xFFFF: out_text(rt, " via telnet"); break;
    case 0xFFFE: out_text(rt, " via rlogin"); break;
    case 0xFFFD: out_text(rt, " via ssh"); break;
    case 0xFFFC: out_text(rt, " via raw"); break;
    case 0xFFFB: out_text(rt, " via sftp"); break;
    default: out_printf(rt, " at %ubps", rate); break;
  }
}

// Action 11: aux is the expected end in minutes after midnight, shown on the
// 12-hour clock.
void write_eta(visit_runtime& rt, uint16_t minutes) {
  int hour = minutes / 60;
  int minute = minutes % 60;
  const char* half = hour < 12 ? "am" : "pm";
  int shown = hour % 12 == 0 ? 12 : hour % 12;
  out_printf(rt, " ETA %02d:%02d %s", shown, minute, half);
}

void write_in_use(visit_runtime& rt, const node_record& record) {
  set_attr(rt, ATTR_NAME);
  if ((record.misc & NODE_ANONYMOUS) && !is_sysop(rt.session))
    out_text(rt, "UNKNOWN USER");
  else
    out_text(rt, user_name_of(rt, record.user).c_str());
  set_attr(rt, ATTR_TEXT);
  out_text(rt, " ");
  write_action(rt, record);
  if (record.connect_rate == 0)
    out_text(rt, " locally");
  else
    write_connection(rt, record.connect_rate);
  if (record.action == 11) write_eta(rt, record.aux);
}

// Flags everybody sees, in parentheses.
void write_public_flags(visit_runtime& rt, uint16_t misc) {
  if (!(misc & PUBLIC_FLAGS)) return;
  out_text(rt, " (");
  if (misc & MISC_A) out_char(rt, 'A');
  if (misc & MISC_L) out_char(rt, 'L');
  if (misc & (NODE_TELEGRAM_WAITING | NODE_MESSAGE_WAITING)) out_char(rt, 'M');
  if (misc & NODE_NO_MESSAGES) out_char(rt, 'P');
  out_char(rt, ')');
}

// Flags only sysops see, in brackets; Q marks a hidden node.
void write_sysop_flags(visit_runtime& rt, uint16_t misc, uint8_t status) {
  if (!(misc & SYSOP_FLAGS) && status != NODE_IN_USE_HIDDEN) return;
  out_text(rt, " [");
  if (misc & NODE_ANONYMOUS) out_char(rt, 'A');
  if (misc & MISC_I) out_char(rt, 'I');
  if (misc & MISC_R) out_char(rt, 'R');
  if (misc & MISC_U) out_char(rt, 'U');
  if (status == NODE_IN_USE_HIDDEN) out_char(rt, 'Q');
  if (misc & MISC_E) out_char(rt, 'E');
  if (misc & MISC_D) out_char(rt, 'D');
  out_char(rt, ']');
}

// The status part for everything but a node in use. Returns true when the
// node is to be shown as in use.
bool write_status(visit_runtime& rt, const node_record& record) {
  switch (record.status) {
    case 0: out_text(rt, "Waiting for call"); break;
    case 1: out_text(rt, "At logon prompt"); break;
    case 2:
      set_attr(rt, ATTR_NAME);
      out_text(rt, "New user");
      set_attr(rt, ATTR_TEXT);
      out_text(rt, " applying for access");
      if (record.connect_rate == 0)
        out_text(rt, " Locally");
      else
        write_connection(rt, record.connect_rate);
      break;
    case NODE_IN_USE: return true;
    case NODE_IN_USE_HIDDEN:
      if (is_sysop(rt.session)) return true;
      out_text(rt, "Waiting for call");
      break;
    case 5: out_text(rt, "Offline"); break;
    case 6: out_text(rt, "Networking"); break;
    case 7: out_text(rt, "Waiting for all nodes to become inactive"); break;
    case 8: out_text(rt, "Running external event"); break;
    case 9: out_printf(rt, "Waiting for node %d to finish external event", record.aux); break;
    case NODE_LOGGING_OUT: out_text(rt, "Logging out"); break;
    default: break;  // no text
  }
  return false;
}

}  // namespace

void node_record_to_bytes(const node_record& record, uint8_t bytes[NODE_RECORD_SIZE]) {
  bytes[0] = record.status;
  bytes[1] = record.errors;
  bytes[2] = record.action;
  put16(bytes + 3, record.user);
  put16(bytes + 5, record.connect_rate);
  put16(bytes + 7, record.misc);
  put16(bytes + 9, record.aux);
  for (int i = 0; i < 4; ++i) bytes[11 + i] = record.extra[i];
}

node_record node_record_from_bytes(const uint8_t bytes[NODE_RECORD_SIZE]) {
  node_record record{};
  record.status = bytes[0];
  record.errors = bytes[1];
  record.action = bytes[2];
  record.user = get16(bytes + 3);
  record.connect_rate = get16(bytes + 5);
  record.misc = get16(bytes + 7);
  record.aux = get16(bytes + 9);
  for (int i = 0; i < 4; ++i) record.extra[i] = bytes[11 + i];
  return record;
}

namespace {

// NODE.DAB as it is spelled on disk, for the sysop's error log.
std::string node_file_name(visit_runtime& rt) {
  return plat_resolve_path(rt.session.control_path + "NODE.DAB");
}

}  // namespace

bool read_node(visit_runtime& rt, uint8_t node, node_record& record, bool lock) {
  int64_t offset = record_offset(node);
  uint8_t bytes[NODE_RECORD_SIZE];
  // Only a lock conflict is waited out; a record the file does not hold
  // (a NODE.DAB shorter than the host's node count) fails at once, or a
  // node listing would pause on every missing record.
  plat_error got = PLAT_BUSY;
  for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
    if (attempt >= IMMEDIATE_ATTEMPTS) plat_sleep_ms(ATTEMPT_PAUSE_MS);
    got = try_read(rt.session, offset, lock, bytes);
    if (got == PLAT_OK) {
      record = node_record_from_bytes(bytes);
      return true;
    }
    if (got != PLAT_BUSY) break;
  }
  // Given up: the caller must not write this record. A lock that an attempt
  // did get (the read then failing) is let go, since no write_node follows.
  if (lock) plat_unlock_range(rt.session.node_file, offset, NODE_RECORD_SIZE);
  record = node_record{};
  out_printf(rt, "\aError unlocking and reading NODE.DAB\r\n");
  if (got == PLAT_SHORT) {
    if (rt.node_records.short_file_logged[node]) return false;
    rt.node_records.short_file_logged[node] = true;
  }
  // A short file is no failure of the system's, which has no words for it.
  const char* reason = got == PLAT_SHORT ? "the file ends before the record"
                                         : plat_error_reason(got);
  log_error(rt, "Error unlocking and reading %s, record of node %u: %s", node_file_name(rt).c_str(),
            unsigned(node), reason);
  return false;
}

void write_node(visit_runtime& rt, uint8_t node, const node_record& record) {
  int64_t offset = record_offset(node);
  uint8_t bytes[NODE_RECORD_SIZE];
  node_record_to_bytes(record, bytes);
  plat_error error;
  bool whole = plat_seek(rt.session.node_file, offset, &error) &&
               plat_write(rt.session.node_file, bytes, NODE_RECORD_SIZE, &error) ==
                   NODE_RECORD_SIZE;
  plat_unlock_range(rt.session.node_file, offset, NODE_RECORD_SIZE);
  if (whole) return;
  out_printf(rt, "\aError writing NODE.DAB for node %u\r\n", node);
  log_error(rt, "Error writing %s, record of node %u: %s", node_file_name(rt).c_str(),
            unsigned(node), plat_error_reason(error));
}

namespace {

bool user_on_line(const node_record& record, uint16_t user) {
  return (record.status == NODE_IN_USE || record.status == NODE_IN_USE_HIDDEN) &&
         record.user == user;
}

}  // namespace

void flag_nodes_of_user(visit_runtime& rt, uint16_t user, uint16_t bit) {
  for (unsigned n = 1; n <= rt.session.node_count; ++n) {
    // A first look without the lock passes over the other nodes quietly
    // (a node file shorter than the node count among them).
    uint8_t bytes[NODE_RECORD_SIZE];
    if (try_read(rt.session, record_offset(uint8_t(n)), false, bytes) != PLAT_OK) continue;
    node_record record = node_record_from_bytes(bytes);
    if (!user_on_line(record, user) || (record.misc & bit)) continue;
    if (!read_node(rt, uint8_t(n), record, true)) continue;
    if (!user_on_line(record, user) || (record.misc & bit)) {
      plat_unlock_range(rt.session.node_file, record_offset(uint8_t(n)), NODE_RECORD_SIZE);
      continue;
    }
    record.misc |= bit;
    write_node(rt, uint8_t(n), record);
  }
}

void flag_node(visit_runtime& rt, uint8_t node, uint16_t bit) {
  node_record record;
  if (rt.session.node_file < 0) return;  // no node file open: no node to mark
  if (!read_node(rt, node, record, true)) return;
  if (record.misc & bit) {
    plat_unlock_range(rt.session.node_file, record_offset(node), NODE_RECORD_SIZE);
    return;
  }
  record.misc |= bit;
  write_node(rt, node, record);
}

void node_status_line(visit_runtime& rt, uint8_t node, const node_record& record) {
  set_attr(rt, ATTR_NUMBER);
  out_printf(rt, "Node %2d: ", node);
  set_attr(rt, ATTR_TEXT);
  if (write_status(rt, record)) write_in_use(rt, record);
  write_public_flags(rt, record.misc);
  if (is_sysop(rt.session)) {
    write_sysop_flags(rt, record.misc, record.status);
    if (record.errors != 0) {
      set_attr(rt, ATTR_ERRORS);
      out_printf(rt, " %d error%s", record.errors, record.errors > 1 ? "s" : "");
    }
  }
  out_char(rt, '\n');
}
