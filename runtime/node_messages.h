// Node messages and telegrams, in the host's MSGS directory: MSGS/N002.MSG
// for whoever is on node 2, MSGS/0001.MSG (a telegram) for user 1. Messages
// are appended as they are, with no header or separator.
#pragma once

#include <cstdint>

// Appends text to node n's message file and sets its message-waiting flag.
void send_node_message(uint8_t node, const char* text);
// Writes the status line of every active node (this one only when
// include_self); returns how many other nodes it listed.
uint16_t list_nodes(bool include_self);
// The message-a-node dialogue (Ctrl-P at any wait).
void node_message_prompt();
