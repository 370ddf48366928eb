// Everything the end-to-end tests and benchmarks share, in one include.
#pragma once

#include "tests/support/byte_diff.h"
#include "tests/support/door_process.h"
#include "tests/support/escapes.h"
#include "tests/support/files.h"
#include "tests/support/host_files.h"
#include "tests/support/scratch_tree.h"
#include "tests/support/wall_clock.h"
