// What the caller has bought in this visit, and the record of its sale; a
// new visit's (door/visit_context.h) starts with nothing.
//
// One code per visit: once redeem_state is set, keys 1 and 2 take no other
// code, so the sale closed at the end is always the one of sold_code.
#pragma once

#include <cstdint>

#include "store/code_list.h"
#include "store/sale_record.h"

// Values of visit_state::redeem_state: which code, if any, this visit sold
// (REDEEMED_10 and REDEEMED_25 are the lists' numbers, store/code_list.h).
constexpr int16_t REDEEMED_NONE = 0;

struct visit_state {
  int16_t redeem_state = REDEEMED_NONE;  // REDEEMED_*; never goes back to REDEEMED_NONE
  int16_t chosen_level = 0;              // number of the level entry chosen, 0 = none yet
  char sold_code[8] = {};                // the code last accepted in this visit (logged at quit)
  float sale_price = 0;                  // 10.0 or 25.0 after a code was accepted
  bool level_fault =
      false;  // the latest level choice could grant nothing (faulty level file, MODUSER.DAT)
  bool closed = false;  // the visit's closing (sale logged or code put back) has run
  // The visit's record of its sale: made before a code is taken, deleted
  // once the sale is closed.
  sale_record record;
  // The lines the grant announced in the record (none when its line did not
  // go in), which the closing writes when it cannot announce lines of its
  // own, or when its own are these very lines.
  announced_lines granted_lines;
  // The room for the sale's lines was set aside before the list's lock was
  // taken, so that the take needs no round trip for it under the lock.
  bool room_set_aside = false;
};
