#include "runtime/runtime.h"

#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/node_records.h"
#include "runtime/session_state.h"

runtime_end_state runtime_end = {nullptr, false};

void runtime_reset() {
  session_reset();
  output_reset();
  keys_reset();
  line_editor_reset();
  node_records_reset();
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
