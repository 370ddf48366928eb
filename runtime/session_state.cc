/*
 * Keeps the shared session and restores its defaults, wiping first.
 */
#include "runtime/session_state.h"

session_info session;

void set_session_start_values() {
  session.warn_seconds = 60;
  session.timeout_seconds = 120;
  session.menu_text_attr = 2;
  session.menu_key_attr = 15;
  session.last_node_messaged = 0;
}

void session_reset() {
  session = session_info{};
  // Zero could be a real descriptor.
  session.node_file = -1;
  set_session_start_values();
}
