/*
 * Holds the one shared visit record and its reset.
 */
#include "door/visit.h"

visit_state visit;

// Empty braces zero every field, sold_code included.
void visit_reset() { visit = visit_state{}; }
