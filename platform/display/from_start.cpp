// Linked into the interactive programs alone: the ending rule is in force
// before main runs, whichever display is chosen later, or none.
#include "platform/display/ending.h"

namespace {

const bool taken = (ending::begin(), true);

}  // namespace
