// The one 640 x 480 picture every drawing call writes into, as palette indices.
// Everything here clips: no coordinate a caller passes can write outside it.
#pragma once

#include <cstdint>

namespace framebuffer {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Row-major, kWidth * kHeight palette indices.
const uint8_t* pixels();
uint8_t pixel(int x, int y);  // 0 outside the screen

void clear(uint8_t colour);
void put_pixel(int x, int y, uint8_t colour);
// Both end points set; the same pixels whichever end comes first.
void draw_line(int x1, int y1, int x2, int y2, uint8_t colour);
// Both corners included, in either order.
void fill_rect(int left, int top, int right, int bottom, uint8_t colour);

// Pixels written so far, a running total: lets long drawing runs be
// noticed without a clock read per call.
long work_done();

}  // namespace framebuffer
