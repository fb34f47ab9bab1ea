// The clock by which the graphics layer tells that a drawing run has
// outlasted a frame. A library of its own, so that a test can link a clock
// it sets in its place.
#pragma once

#include <chrono>

namespace frame_clock {

std::chrono::steady_clock::time_point now();

}  // namespace frame_clock
