#include "platform/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace framebuffer {
namespace {

uint8_t screen[kHeight][kWidth];
long work = 0;

bool on_screen(int x, int y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

// Rounds num / den to the nearest integer, halves away from zero; den > 0.
// Wide enough for the product of two 32-bit spans.
long long round_div(__int128 num, __int128 den) {
    return (long long)(num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den)));
}

}  // namespace

const uint8_t* pixels() { return &screen[0][0]; }

uint8_t pixel(int x, int y) { return on_screen(x, y) ? screen[y][x] : 0; }

void clear(uint8_t colour) {
    std::memset(screen, colour, sizeof screen);
    work += kWidth * kHeight;
}

void put_pixel(int x, int y, uint8_t colour) {
    if (on_screen(x, y)) screen[y][x] = colour;
    ++work;
}

// Each pixel along the major axis takes the minor coordinate of the ideal
// line rounded to nearest. Computing it per pixel rather than by stepping
// lets the visible part be walked alone, so a line with far-off end points
// costs no more than its on-screen run, and the result does not depend on
// which end was passed first.
void draw_line(int x1, int y1, int x2, int y2, uint8_t colour) {
    long long dx = (long long)x2 - x1, dy = (long long)y2 - y1;
    bool x_major = std::llabs(dx) >= std::llabs(dy);
    if (x_major ? dx < 0 : dy < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        dx = -dx;
        dy = -dy;
    }
    if (x_major) {
        long long from = std::max<long long>(x1, 0), to = std::min<long long>(x2, kWidth - 1);
        for (long long x = from; x <= to; ++x) {
            long long y = y1 + (dx == 0 ? 0 : round_div((__int128)(x - x1) * dy, dx));
            if (y >= 0 && y < kHeight) screen[y][x] = colour;
        }
        work += std::max<long long>(0, to - from + 1);
    } else {
        long long from = std::max<long long>(y1, 0), to = std::min<long long>(y2, kHeight - 1);
        for (long long y = from; y <= to; ++y) {
            long long x = x1 + round_div((__int128)(y - y1) * dx, dy);
            if (x >= 0 && x < kWidth) screen[y][x] = colour;
        }
        work += std::max<long long>(0, to - from + 1);
    }
}

void fill_rect(int left, int top, int right, int bottom, uint8_t colour) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kWidth - 1);
    bottom = std::min(bottom, kHeight - 1);
    if (left > right || top > bottom) return;
    for (int y = top; y <= bottom; ++y) std::memset(&screen[y][left], colour, right - left + 1);
    work += (long)(right - left + 1) * (bottom - top + 1);
}

long take_work() {
    long done = work;
    work = 0;
    return done;
}

}  // namespace framebuffer
