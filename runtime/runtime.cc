#include "runtime/runtime.h"

#include "runtime/error_log.h"
#include "runtime/interaction.h"
#include "runtime/node_records.h"
#include "runtime/session_state.h"

void runtime_reset() {
  session_reset();
  output_reset();
  keys_reset();
  line_editor_reset();
  node_records_reset();
  error_log = error_log_state{};
}

int runtime_finish(int exit_code, const std::function<void()>& closing) {
  if (!output.ending) {
    output.ending = true;
    if (closing) {
      try {
        closing();
      } catch (const visit_end& again) {
        exit_code = again.exit_code;
      }
    }
  }
  out_flush();
  return exit_code;
}
