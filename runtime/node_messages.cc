// Placeholder until the node list and the message-a-node dialogue are built:
// the hooks show nothing yet.
#include "runtime/node_messages.h"

void send_node_message(uint8_t, const char*) {}
uint16_t list_nodes(bool) { return 0; }
void node_message_prompt() {}
