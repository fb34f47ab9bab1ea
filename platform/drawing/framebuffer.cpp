#include "platform/drawing/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/drawing/wide_division.h"

namespace framebuffer {
namespace {

uint8_t screen[kHeight][kWidth];
long work = 0;

bool on_screen(int x, int y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

// The minor coordinate of a line's pixels, stepped along its major axis:
// at step t it is the ideal t * minor / major rounded to nearest, halves
// away from zero, kept as a quotient and a remainder so that each step
// costs an addition.
struct MinorStep {
    long long quotient, remainder, twice_major, twice_minor;

    // Starts at step t (>= 0) of a line with major > 0 and 0 <= minor <= major.
    MinorStep(long long t, long long major, long long minor) : twice_major(2 * major), twice_minor(2 * minor) {
        // (2 t minor + major) / (2 major), in two words only when the spans
        // are far beyond the screen.
        if (t == 0) {  // the usual case, a line starting on the screen
            quotient = 0;
            remainder = major;
        } else if (t < (1LL << 30) && minor < (1LL << 30)) {
            long long num = 2 * t * minor + major;
            quotient = num / twice_major;
            remainder = num % twice_major;
        } else {
            const wide::Division d = wide::multiply_add_divide(2 * t, minor, major, twice_major);
            quotient = (long long)d.quotient;
            remainder = (long long)d.remainder;
        }
    }
    void next() {
        remainder += twice_minor;
        if (remainder >= twice_major) {
            remainder -= twice_major;
            ++quotient;
        }
    }
};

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
// line rounded to nearest, halves away from zero. Only the part on the
// screen is walked, so a line with far-off end points costs no more than
// its visible run, and the pixels do not depend on which end came first.
void draw_line(int x1, int y1, int x2, int y2, uint8_t colour) {
    if (std::max(x1, x2) < 0 || std::min(x1, x2) >= kWidth || std::max(y1, y2) < 0 || std::min(y1, y2) >= kHeight)
        return;
    long long dx = (long long)x2 - x1, dy = (long long)y2 - y1;
    bool x_major = std::llabs(dx) >= std::llabs(dy);
    if (x_major ? dx < 0 : dy < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        dx = -dx;
        dy = -dy;
    }
    if (x_major) {
        int from = std::max(x1, 0), to = std::min(x2, kWidth - 1);
        if (dy == 0) {
            std::memset(&screen[y1][from], colour, size_t(to - from + 1));
        } else {
            int direction = dy < 0 ? -1 : 1;
            MinorStep minor(from - (long long)x1, dx, std::llabs(dy));
            for (int x = from; x <= to; ++x, minor.next()) {
                long long y = y1 + direction * minor.quotient;
                if (y >= 0 && y < kHeight) screen[y][x] = colour;
            }
        }
        work += to - from + 1;
    } else {
        int from = std::max(y1, 0), to = std::min(y2, kHeight - 1);
        int direction = dx < 0 ? -1 : 1;
        MinorStep minor(from - (long long)y1, dy, std::llabs(dx));
        for (int y = from; y <= to; ++y, minor.next()) {
            long long x = x1 + direction * minor.quotient;
            if (x >= 0 && x < kWidth) screen[y][x] = colour;
        }
        work += to - from + 1;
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
    for (int y = top; y <= bottom; ++y) std::memset(&screen[y][left], colour, size_t(right - left + 1));
    work += (long)(right - left + 1) * (bottom - top + 1);
}

long work_done() { return work; }

}  // namespace framebuffer
