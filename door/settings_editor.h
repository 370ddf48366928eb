// The sysop's settings editor (menu key !): asks the nine settings of
// TOLLDOOR.CFG one after another and writes the answers, as typed, in the
// order the door reads them at start-up.
//
// The new file replaces the old one only once every answer is in (written
// under a temporary name, then renamed over TOLLDOOR.CFG), so an editor
// left early by a time-out or a hang-up keeps the old settings. The answers
// take effect in the running door only once the new file is in place: the
// offer flags, the three paths and the extension settings at once, the two
// percentages after the next start.
#pragma once

#include "door/settings.h"
#include "runtime/visit_runtime.h"

// Below level 90 it does nothing. When TOLLDOOR.CFG cannot be written the
// sysop is told its name, after a pause the menu comes back, and nothing
// changes.
void edit_settings(visit_runtime& rt, door_settings& settings);
