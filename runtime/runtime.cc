#include "runtime/runtime.h"

#include "runtime/error_log.h"
#include "runtime/keys.h"
#include "runtime/line_editor.h"
#include "runtime/node_messages.h"
#include "runtime/node_records.h"
#include "runtime/output.h"
#include "runtime/session_state.h"

runtime_end_state runtime_end = {nullptr, false};

void runtime_reset() {
  session_reset();
  output_reset();
  keys_reset();
  line_editor_reset();
  node_records_reset();
  // The two seams through which a lower part reaches a higher one: the
  // pause that output needs when a page is full (it reads a key), and the
  // node hooks that any key wait runs (they read keys and lines).
  output.pause = pause_prompt;
  keys.hooks.message_node = node_message_prompt;
  keys.hooks.list_nodes = [] { list_nodes(true); };
  runtime_end = runtime_end_state{};
  error_log = error_log_state{};
}

int runtime_finish(int exit_code) {
  if (!runtime_end.ending) {
    runtime_end.ending = true;
    if (runtime_end.closing) {
      try {
        runtime_end.closing();
      } catch (const visit_end& again) {
        exit_code = again.exit_code;
      }
    }
  }
  out_flush();
  return exit_code;
}
