#include "runtime/line_editor.h"

char wrap_carry[81];
