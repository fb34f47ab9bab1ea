// Where the picture goes in a target of any size, and painting it there:
// the same for every display that draws pixels itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/colour.h"

namespace fit {

// A rectangle of the target, in its pixels.
struct Area {
    int left, top, width, height;
};

// The picture's place in a target of width x height pixels, centred: at
// the largest whole scale that fits, or, in a target smaller than the
// picture, at the largest size of the picture's shape. Always inside the
// target; empty only when the target is.
Area place(int width, int height);

// A palette entry as a 32-bit pixel 0x00RRGGBB, the XRGB8888 of the
// console's buffers and of Wayland's shared memory.
constexpr uint32_t xrgb(Rgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Paints the indexed picture (display::kWidth x kHeight, indices masked
// into the palette) into 32-bit pixels, `stride` bytes a row, at `at`
// (from place), through `colours`: each pixel once, nearest picture pixel
// where it is scaled down. With `black` set, the target's pixels around
// the picture are painted that colour too. Writes nothing outside
// width x height.
void paint(uint8_t* target, size_t stride, int width, int height, const Area& at, const uint8_t* picture,
           const uint32_t* colours, const uint32_t* black);
// The same into 16-bit and 8-bit pixels (X screens of those depths).
void paint(uint8_t* target, size_t stride, int width, int height, const Area& at, const uint8_t* picture,
           const uint16_t* colours, const uint16_t* black);
void paint(uint8_t* target, size_t stride, int width, int height, const Area& at, const uint8_t* picture,
           const uint8_t* colours, const uint8_t* black);

}  // namespace fit
