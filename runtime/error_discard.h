// The error argument of every call that can fail is required, so that
// dropping the reason is never the default. A caller that truly does not
// care why a call failed passes DISCARD_ERROR, and says so at the call.
#pragma once

#include "runtime/platform.h"

inline constexpr plat_error* DISCARD_ERROR = nullptr;
