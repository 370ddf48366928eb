// Which code, if any, a visit sold: the value of visit_state::redeem_state,
// and the list a code list's sale leaves it at.
#pragma once

#include <cstdint>

constexpr int16_t REDEEMED_NONE = 0;
constexpr int16_t REDEEMED_10 = 1;  // a $10 code
constexpr int16_t REDEEMED_25 = 2;  // a $25 code
