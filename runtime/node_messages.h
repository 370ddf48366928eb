// Node messages, in the host's msgs directory (message_files.h):
// msgs/n002.msg for whoever is on node 2, appended as they are, with no
// header or separator; and the node list and the message dialogue.
#pragma once

#include <cstdint>

// Appends text to node n's message file and sets its message-waiting flag.
void send_node_message(uint8_t node, const char* text);
// Writes the status line of every active node (this one only when
// include_self); returns how many other nodes it listed.
uint16_t list_nodes(bool include_self);
// The message-a-node dialogue (Ctrl-P at any wait).
void node_message_prompt();
