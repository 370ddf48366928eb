// Node messages, in the host's msgs directory (message_files.h):
// msgs/n002.msg for whoever is on node 2, appended as they are, with no
// header or separator. The node list and the message dialogue, which the
// key wait runs, are the interaction layer's (interaction.h).
#pragma once

#include <cstdint>

#include "runtime/visit_runtime.h"

// Appends text to node n's message file and sets its message-waiting flag.
void send_node_message(visit_runtime& rt, uint8_t node, const char* text);
