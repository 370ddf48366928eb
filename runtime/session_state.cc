/*
 * Copies start values out of a default-built session_info, whose initialisers hold them.
 */
#include "runtime/session_state.h"

void set_session_start_values(session_info& session) {
  const session_info fresh{};
  // node_file is left out: its -1 would lose an open descriptor.
  session.warn_seconds = fresh.warn_seconds;
  session.timeout_seconds = fresh.timeout_seconds;
  session.menu_text_attr = fresh.menu_text_attr;
  session.menu_key_attr = fresh.menu_key_attr;
  session.last_node_messaged = fresh.last_node_messaged;
}
