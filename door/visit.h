// What the caller has bought in this visit, and the record of its sale. All
// start at 0 (a visit context's, door/visit_context.h).
//
// One code per visit: once redeem_state is set, keys 1 and 2 take no other
// code, so the sale closed at the end is always the one of sold_code.
#pragma once

#include <cstdint>
#include <string>

#include "store/pending_record.h"
#include "store/redeem_state.h"


// The sale's lines as announced in its record (finish_sale.h): the
// revenue-log line and the sysop's telegram, and the lengths of the two
// files they are to be appended at.
struct announced_lines {
  std::string log_line, telegram;
  int64_t log_from = 0, telegram_from = 0;
};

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
  pending_record record;
  // The lines the grant announced in the record, which the closing writes
  // when it cannot announce lines of its own.
  announced_lines granted_lines;
  // The room for the sale's lines was set aside before the list's lock was
  // taken, so that the take needs no round trip for it under the lock.
  bool room_set_aside = false;
};
