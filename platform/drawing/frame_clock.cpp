/*
 * Reads the steady clock, which setting the system time doesn't move.
 */
#include "platform/drawing/frame_clock.h"

namespace frame_clock {

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

}  // namespace frame_clock
