// Node messages: appending a message to another node's message file and
// flagging that node, the list of active nodes (Ctrl-U) and the
// message-a-node dialogue (Ctrl-P).
//
// msgs/nNNN.msg in the host's data directory (message_files.h) holds the
// messages waiting for whoever is on node NNN, appended one after another
// exactly as formatted, without a header; the host shows and empties it
// once it sees bit 0800h in the node's misc flags.
#include "runtime/node_messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/error_log.h"
#include "runtime/file_display.h"
#include "runtime/open_file.h"
#include "runtime/interaction.h"
#include "runtime/message_files.h"
#include "runtime/node_records.h"
#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/shared_open.h"
#include "runtime/text_file.h"

namespace {

constexpr uint16_t MESSAGE_MAXIMUM = 70;  // characters of a typed message
constexpr size_t MESSAGE_BUFFER = 1024;

// A node the caller may see as active: in use, or hidden and the caller a
// sysop.
bool active_for_caller(const session_info& session, const node_record& record) {
  return record.status == NODE_IN_USE || (record.status == NODE_IN_USE_HIDDEN && is_sysop(session));
}

// Asks for the message text and formats the message to one node or to all,
// bright white on blue below the sender's line; false when nothing was
// typed.
bool compose_message(visit_runtime& rt, char message[MESSAGE_BUFFER], bool to_all,
                     const char* sender) {
  out_text(rt, "\1_\1y\1hMessage: ");
  char text[MESSAGE_MAXIMUM + 1] = "";
  if (get_line(rt, text, MESSAGE_MAXIMUM, IN_FIELD) == 0) return false;
  if (to_all)
    std::snprintf(message, MESSAGE_BUFFER,
                  "\a\1_\1w\1hNode %2d: \1g%s\1n\1g sent all nodes a "
                  "message:\r\n\1w\1h\0014%s\1n\r\n",
                  rt.session.node_number, sender, text);
  else
    std::snprintf(message, MESSAGE_BUFFER,
                  "\a\1_\1w\1hNode %2d: \1g%s\1n\1g sent you a message:\r\n\1w\1h\0014%s\1n\r\n",
                  rt.session.node_number, sender, text);
  return true;
}

// The sender as the message names him: anonymous on his own node's record
// gives "UNKNOWN USER".
const char* sender_name(const session_info& session, const node_record& self) {
  return (self.misc & NODE_ANONYMOUS) ? "UNKNOWN USER" : session.caller_name;
}

void message_one_node(visit_runtime& rt, uint8_t node, const char* sender) {
  node_record record;
  read_node(rt, node, record, false);
  if (record.status != NODE_IN_USE && !is_sysop(rt.session)) {
    out_printf(rt, "\r\n\1_\1w\1hNode %d is not in use.\r\n", node);
    return;
  }
  if (node == rt.session.node_number) {
    out_text(rt, "\r\nThere's no need to send a message to yourself.\r\n");
    return;
  }
  if ((record.misc & NODE_NO_MESSAGES) && !is_sysop(rt.session)) {
    std::string name = (record.misc & NODE_ANONYMOUS) ? "UNKNOWN USER"
                                                      : user_name_of(rt, record.user);
    out_printf(rt, "\r\n\1r\1h\1iDon't bug %s.\1n\r\n", name.c_str());
    return;
  }
  char message[MESSAGE_BUFFER];
  if (compose_message(rt, message, false, sender)) send_node_message(rt, node, message);
}

// Sends to every other node the caller may see as active, except those
// whose users take no messages from callers below 90.
void message_all_nodes(visit_runtime& rt, const char* sender) {
  char message[MESSAGE_BUFFER];
  if (!compose_message(rt, message, true, sender)) return;
  for (unsigned n = 1; n <= rt.session.node_count; ++n) {
    if (n == rt.session.node_number) continue;
    node_record record;
    read_node(rt, uint8_t(n), record, false);
    if (active_for_caller(rt.session, record) &&
        (is_sysop(rt.session) || !(record.misc & NODE_NO_MESSAGES)))
      send_node_message(rt, uint8_t(n), message);
  }
}

}  // namespace

void send_node_message(visit_runtime& rt, uint8_t node, const char* text) {
  std::string path = message_file_path(rt.session, NODE_MESSAGE_FILE, node);
  file_descriptor file;
  plat_error error;
  std::vector<std::string> others;
  if (make_message_directory(rt.session, &error)) {
    others = other_spellings(rt.session, NODE_MESSAGE_FILE, node);
    file.reset(
        open_shared(rt, path,
                    PLAT_WRITE | PLAT_CREATE | PLAT_APPEND | PLAT_EXACT_NAME | PLAT_DURABLE_NAME,
                    &error));
  }
  if (!file.is_open()) {
    out_raw_printf(rt, "Couldn't open %s for append\r\n", path.c_str());
    log_error(rt, "Message to node %u not sent: cannot open %s: %s", unsigned(node),
              plat_resolve_path(path).c_str(), plat_error_reason(error));
    return;
  }
  // The deny-all open holds the file's lock: a message goes in whole, or
  // not at all, so the host never shows half of one.
  absorb_other_spellings(rt, file.fd, others, NODE_MESSAGE_FILE, node);
  size_t length = std::strlen(text);
  if (!append_whole(file.fd, std::string_view(text, length), false, &error)) {
    file.reset();
    out_raw_printf(rt, "Error writing %u bytes to %s\r\n", unsigned(length), path.c_str());
    log_error(rt, "Message to node %u not sent: error writing %s: %s", unsigned(node),
              plat_resolve_path(path).c_str(), plat_error_reason(error));
    return;
  }
  file.reset();
  // The flag goes on after the file is closed, so a node that sees it finds
  // the message there. A record that could not be read (or locked) is never
  // written: the message waits in the file all the same.
  node_record record;
  if (!read_node(rt, node, record, false)) return;
  if ((record.status != NODE_IN_USE && record.status != NODE_IN_USE_HIDDEN) ||
      (record.misc & NODE_MESSAGE_WAITING))
    return;
  if (!read_node(rt, node, record, true)) return;
  record.misc |= NODE_MESSAGE_WAITING;
  write_node(rt, node, record);
}

uint16_t list_nodes(visit_runtime& rt, bool include_self) {
  out_char(rt, '\n');
  uint16_t listed = 0;
  for (unsigned n = 1; n <= rt.session.node_count; ++n) {
    node_record record;
    read_node(rt, uint8_t(n), record, false);
    if (n == rt.session.node_number) {
      if (include_self) node_status_line(rt, uint8_t(n), record);
      continue;
    }
    if (!active_for_caller(rt.session, record)) continue;
    node_status_line(rt, uint8_t(n), record);
    if (rt.session.last_node_messaged == 0) rt.session.last_node_messaged = uint8_t(n);
    ++listed;
  }
  if (listed == 0) out_text(rt, "\1nNo other active nodes.\r\n");
  return listed;
}

void node_message_prompt(visit_runtime& rt) {
  node_record self;
  read_node(rt, rt.session.node_number, self, false);
  rt.line_editor =
      line_editor_state{};  // the message is a line of its own, not the interrupted one's wrap
  if (rt.session.last_node_messaged != 0) {
    node_record last;
    read_node(rt, rt.session.last_node_messaged, last, false);
    if (last.status != NODE_IN_USE) rt.session.last_node_messaged = 0;
  }
  if (list_nodes(rt, false) == 0) return;
  out_printf(rt,
             "\r\n\1n\1gNumber of node to send message to, \1w\1hA\1n\1gll, or \1w\1hQ\1n\1guit "
             "[%u]: "
             "\1w\1h",
             rt.session.last_node_messaged);
  uint16_t choice = get_menu_key(rt, "QA", rt.session.node_count);
  if (choice & 0x8000) {
    rt.session.last_node_messaged = uint8_t(choice & 0x7FFF);
    message_one_node(rt, rt.session.last_node_messaged, sender_name(rt.session, self));
  } else if (choice == 0) {
    if (rt.session.last_node_messaged != 0)
      message_one_node(rt, rt.session.last_node_messaged, sender_name(rt.session, self));
  } else if (choice == 'A') {
    message_all_nodes(rt, sender_name(rt.session, self));
  }
  // Q: nothing more.
}
