// The one-pixel bevel both programs build their panels, frames and strips from.
#pragma once

#include <cstdint>

// Outlines the rectangle x1..x2, y1..y2 as raised (type 0) or sunken (any
// other type); the inside is left untouched. Leaves the bottom/right colour
// current.
void ButtonBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t type);
