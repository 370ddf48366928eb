// What the caller has bought in this visit. All start at 0.
//
// One code per visit: once redeem_state is set, keys 1 and 2 take no other
// code, so the sale closed at the end is always the one of sold_code.
#pragma once

#include <cstdint>

#include "store/code_list.h"

// Values of visit_state::redeem_state: which code, if any, this visit sold
// (REDEEMED_10 and REDEEMED_25 are the lists' numbers, store/code_list.h).
constexpr int16_t REDEEMED_NONE = 0;

struct visit_state {
  int16_t redeem_state;  // REDEEMED_*; never goes back to REDEEMED_NONE
  int16_t chosen_level;  // number of the level entry chosen, 0 = none yet
  char sold_code[8];     // the code last accepted in this visit (logged at quit)
  float sale_price;      // 10.0 or 25.0 after a code was accepted
  bool level_fault;  // the latest level choice could grant nothing (faulty level file, MODUSER.DAT)
  bool closed;       // the visit's closing (sale logged or code put back) has run
};
extern visit_state visit;

// A new visit: nothing bought (part of door_reset).
void visit_reset();
