// The writers of the interaction layer, for the code that still names them
// by their former header.
#pragma once

#include "runtime/interaction.h"
