// The sysop's revenue totals (menu key *): how many sales the revenue log
// holds and how much money the sysop made from them, as the log's reader
// (store/revenue_log.h) sums them.
#pragma once

#include "door/settings.h"
#include "runtime/visit_runtime.h"
#include "store/revenue_log.h"

// Menu key *: shows the two figures of the log at revenue_log_path, or the
// #101 error when it cannot be read, then pauses. Below level 90 it does
// nothing.
void revenue_totals(visit_runtime& rt, const door_settings& settings);
