// Redeeming a code (menu keys 1 and 2): the caller types the code he was
// given, the door takes it out of the list for its price under the list's
// lock, and goes on to the level choice; a code not in the list is told to
// the caller and written to the bad-code log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/visit_context.h"
#include "runtime/visit_runtime.h"
#include "store/code_list.h"

// Keys 1 and 2: prompts for the code, takes it, and on a sale runs the level
// choice before returning to the menu. The code is taken only when its
// level file has levels to sell. After a sale in this visit no other code
// is asked for: one code per visit.
void redeem_code(visit_context& v, const code_list& list);

// The bad-code log line for the rejected `code` at that moment, ending
// "\r\n" (a text stream puts it on disk as CR CR LF).
std::string bad_code_line(const session_info& session, const code_list& list, std::string_view code,
                          int64_t wall_seconds);
