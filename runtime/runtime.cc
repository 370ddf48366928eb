/*
 * Runs a visit's closing work, then flushes the output left pending.
 */
#include "runtime/runtime.h"

#include "runtime/interaction.h"

int runtime_finish(visit_runtime& rt, int exit_code, const std::function<void()>& closing) {
  if (!rt.output.ending) {
    // Set even when closing is null, so a later call runs none.
    rt.output.ending = true;
    if (closing) {
      try {
        closing();
      } catch (const visit_end& again) {
        exit_code = again.exit_code;
      }
    }
  }
  out_flush(rt);
  return exit_code;
}
