// TOLLDOOR: the host BBS runs it as "TOLLDOOR [--utf8 | --utf8=auto] [node dir]".
#include "door/startup.h"

#include "runtime/platform.h"

int main(int argc, char** argv) { plat_exit(door_start(argc, argv)); }
