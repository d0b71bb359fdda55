// A module of its own for the call-stack tests: its routines stand one step above the test's.
#include <string>

#include "data/text_more.h"

namespace {
volatile int gAfterCall = 0;
}

// ZTPROCFILE at the level given, called from this module (the work after the call keeps the call a
// step of its own on the stack, never a jump).
__attribute__((noinline)) std::string procFileFromHelper(int level) {
    std::string file = ZTPROCFILE(level);
    gAfterCall = gAfterCall + 1;
    return file;
}
