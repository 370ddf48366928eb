// TOLLDOOR: the host BBS runs it as "TOLLDOOR [--utf8 | --utf8=auto] [node dir]".
#include "door/startup.h"

int main(int argc, char** argv) { door_start(argc, argv); }
