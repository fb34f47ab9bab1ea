#include "platform/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
        // (2 t minor + major) / (2 major), in 128 bits only when the spans
        // are far beyond the screen.
        if (t == 0) {  // the usual case, a line starting on the screen
            quotient = 0;
            remainder = major;
        } else if (t < (1LL << 30) && minor < (1LL << 30)) {
            long long num = 2 * t * minor + major;
            quotient = num / twice_major;
            remainder = num % twice_major;
        } else {
            __int128 num = (__int128)2 * t * minor + major;
            quotient = (long long)(num / twice_major);
            remainder = (long long)(num % twice_major);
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

// The same pixels as MinorStep gives, for a line wholly on the screen: the
// common case, walked without clipping or wide arithmetic.
__attribute__((noinline)) void draw_visible_line(int x1, int y1, int x2, int y2, uint8_t colour) {
    int dx = x2 - x1, dy = y2 - y1;
    bool x_major = std::abs(dx) >= std::abs(dy);
    if (x_major ? dx < 0 : dy < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        dx = -dx;
        dy = -dy;
    }
    if (dy == 0) {
        std::memset(&screen[y1][x1], colour, size_t(dx) + 1);
        work += dx + 1;
    } else if (dx == 0) {  // the bevels' and axes' sides
        for (int y = y1; y <= y2; ++y) screen[y][x1] = colour;
        work += dy + 1;
    } else if (x_major) {
        const int step = dy < 0 ? -1 : 1, twice_major = 2 * dx, twice_minor = 2 * std::abs(dy);
        int remainder = dx;
        for (int x = x1, y = y1; x <= x2; ++x) {
            screen[y][x] = colour;
            remainder += twice_minor;
            if (remainder >= twice_major) {
                remainder -= twice_major;
                y += step;
            }
        }
        work += dx + 1;
    } else {
        const int step = dx < 0 ? -1 : 1, twice_major = 2 * dy, twice_minor = 2 * std::abs(dx);
        int remainder = dy;
        for (int y = y1, x = x1; y <= y2; ++y) {
            screen[y][x] = colour;
            remainder += twice_minor;
            if (remainder >= twice_major) {
                remainder -= twice_major;
                x += step;
            }
        }
        work += dy + 1;
    }
}

// Lines this short are most of what gets drawn (trace segments, font
// strokes). Wholly on the screen, their pixels depend only on the offset
// from the first end to the second, so each offset has a table entry: the
// framebuffer offsets of its pixels from the first end, in 16 bits each,
// packed in 64-bit words so that a load or two brings them all. Entries are
// padded by repeating the last pixel, so drawing one is always the same few
// stores, with no branches.
template <int kReach>
struct ShortLines {
    static constexpr int kPixels = kReach + 1;
    static_assert(kPixels % 4 == 0, "whole words of offsets");
    static constexpr int kWords = kPixels / 4;
    static constexpr int kSpan = 2 * kReach + 1;

    uint64_t at[kSpan][kSpan][kWords] = {};  // [dy + kReach][dx + kReach]

    constexpr ShortLines() {
        for (int dy = -kReach; dy <= kReach; ++dy)
            for (int dx = -kReach; dx <= kReach; ++dx) fill(at[dy + kReach][dx + kReach], dx, dy);
    }

    // The pixels of the line from (0, 0) to (dx, dy), by the rule of
    // draw_visible_line.
    static constexpr void fill(uint64_t (&words)[kWords], int dx, int dy) {
        int x = 0, y = 0;
        const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
        if (x_major ? dx < 0 : dy < 0) {
            x = dx;
            y = dy;
            dx = -dx;
            dy = -dy;
        }
        const int major = x_major ? dx : dy, minor = x_major ? dy : dx;
        const int step = minor < 0 ? -1 : 1, twice_major = 2 * major, twice_minor = 2 * (minor < 0 ? -minor : minor);
        int remainder = major;
        for (int t = 0; t < kPixels; ++t) {
            words[t / 4] |= uint64_t(uint16_t(y * kWidth + x)) << (16 * (t % 4));
            if (t >= major) continue;  // the padding repeats the last pixel
            remainder += twice_minor;
            const bool minor_step = remainder >= twice_major;
            if (minor_step) remainder -= twice_major;
            (x_major ? x : y) += 1;
            if (minor_step) (x_major ? y : x) += step;
        }
    }

    // Draws the line from first to dx, dy further on, if it is short enough.
    bool draw(uint8_t* first, int dx, int dy, uint8_t colour) const {
        const unsigned column = unsigned(dx + kReach), row = unsigned(dy + kReach);
        if (column >= kSpan || row >= kSpan) return false;
        // Copied out first: the stores below may alias anything, as far as
        // the compiler knows, and would make it load the table again.
        uint64_t words[kWords];
        std::memcpy(words, at[row][column], sizeof words);
        for (int t = 0; t < kPixels; ++t) first[int16_t(words[t / 4] >> (16 * (t % 4)))] = colour;
        work += kPixels;  // about what the line costs
        return true;
    }
};

constexpr ShortLines<3> kShortLines;
constexpr ShortLines<7> kLongerShortLines;

// A line with an end off the screen: only its visible part is walked.
// Kept out of line, so that the common visible case stays lean.
__attribute__((noinline)) void draw_clipped_line(int x1, int y1, int x2, int y2, uint8_t colour) {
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

// A row of a bar, in 32-byte stores (pairs of 16-byte ones where the
// processor has no wider): the first and the last unaligned, overlapping
// the aligned ones between. For a length the compiler knows is bounded by
// the screen, it would otherwise pick an inline string instruction several
// times slower.
__attribute__((always_inline)) inline void fill_row(uint8_t* row, int count, uint8_t colour) {
    constexpr int kChunk = 32;
    if (count < kChunk) {
        for (int i = 0; i < count; ++i) row[i] = colour;
        return;
    }
    using Chunk = uint8_t __attribute__((vector_size(kChunk)));
    const Chunk chunk = Chunk{} + colour;
    uint8_t* const end = row + count;
    std::memcpy(row, &chunk, kChunk);
    std::memcpy(end - kChunk, &chunk, kChunk);
    uint8_t* aligned = (uint8_t*)((uintptr_t(row) + kChunk) & ~uintptr_t(kChunk - 1));
    for (; aligned + kChunk <= end; aligned += kChunk) std::memcpy(aligned, &chunk, kChunk);
}

// On x86-64, also built for AVX2 and picked at load time where the
// processor has it: its 32-byte stores fill a bar in about 60 % of the time.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void fill_rows(int left, int top, int right, int bottom, uint8_t colour) {
    for (int y = top; y <= bottom; ++y) fill_row(&screen[y][left], right - left + 1, colour);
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
// line rounded to nearest, halves away from zero. Only the part on the
// screen is walked, so a line with far-off end points costs no more than
// its visible run, and the pixels do not depend on which end came first.
void draw_line(int x1, int y1, int x2, int y2, uint8_t colour) {
    if (!on_screen(x1, y1) || !on_screen(x2, y2)) {
        draw_clipped_line(x1, y1, x2, y2, colour);
        return;
    }
    uint8_t* first = &screen[y1][x1];
    const int dx = x2 - x1, dy = y2 - y1;
    if (!kShortLines.draw(first, dx, dy, colour) && !kLongerShortLines.draw(first, dx, dy, colour))
        draw_visible_line(x1, y1, x2, y2, colour);
}

void fill_rect(int left, int top, int right, int bottom, uint8_t colour) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kWidth - 1);
    bottom = std::min(bottom, kHeight - 1);
    if (left > right || top > bottom) return;
    if (left == 0 && right == kWidth - 1)
        std::memset(&screen[top][0], colour, size_t(kWidth) * (bottom - top + 1));
    else
        fill_rows(left, top, right, bottom, colour);
    work += (long)(right - left + 1) * (bottom - top + 1);
}

long work_done() { return work; }

}  // namespace framebuffer
