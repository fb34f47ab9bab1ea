// The built-in 8 x 8 bitmap font: its glyphs, drawn in
// bitmap_font_glyphs.h, placed as rectangles of the framebuffer.
#include "platform/drawing/bitmap_font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/drawing/bitmap_font_glyphs.h"
#include "platform/drawing/framebuffer.h"

namespace bitmap_font {
namespace {

constexpr int kFirst = 32;  // ' '
constexpr int kLast = 126;  // '~'

constexpr int kCount = kLast - kFirst + 1;
constexpr int kPerBlock = 8;  // glyphs side by side in the art

struct Glyphs {
    uint8_t rows[kCount][kCell] = {};
};

// The art's rows as bits, bit 7 the leftmost pixel. Anything malformed
// throws, which stops the compilation, as the table is a constant.
constexpr Glyphs from_art() {
    static_assert(std::size(kGlyphArt) == (kCount + kPerBlock - 1) / kPerBlock * kCell, "a block is 8 rows");
    Glyphs glyphs;
    for (int i = 0; i < kCount; ++i) {
        const int block = i / kPerBlock, in_block = std::min(kCount - block * kPerBlock, kPerBlock);
        for (int row = 0; row < kCell; ++row) {
            const char* line = kGlyphArt[block * kCell + row];
            if (std::char_traits<char>::length(line) != size_t(in_block * (kCell + 1) - 1))
                throw "a row of glyph art has the wrong width";
            const char* pixels = line + (i % kPerBlock) * (kCell + 1);
            for (int col = 0; col < kCell; ++col) {
                const bool set = pixels[col] == '#';
                if ((!set && pixels[col] != '.') || (set && col == kCell - 1))
                    throw "a pixel of glyph art is neither '#' nor '.', or set in column 7";
                if (set) glyphs.rows[i][row] |= uint8_t(0x80 >> col);
            }
            if (pixels[kCell] != ' ' && pixels[kCell] != '\0') throw "glyphs in the art are one space apart";
        }
    }
    return glyphs;
}

constexpr Glyphs kGlyphs = from_art();

// Coordinates of a scaled text box can exceed int (a size of 2^30 times a
// long string), so the placement is worked out in 64 bits, enough for
// kMaxTextLength cells of any int size, and only the on-screen part is ever
// turned back into int.
static_assert(double(kCell) * INT_MAX * kMaxTextLength * 2 < 0x1p63, "placements fit 64 bits");

// Clamps a coordinate to one pixel beyond the screen on either side:
// fill_rect clips, so this keeps its meaning and makes it fit an int.
int to_int(long long v, int limit) {
    if (v < -1) return -1;
    if (v > limit) return limit;
    return (int)v;
}

}  // namespace

const uint8_t* glyph(char c) {
    int code = (unsigned char)c;
    if (code < kFirst || code > kLast) code = '?';
    return kGlyphs.rows[code - kFirst];
}

void draw_text(int x, int y, int hjust, int vjust, int size, const char* text, uint8_t colour) {
    if (!text) return;
    const long long scale = size < 1 ? 1 : size;
    const long long cell = scale * kCell;
    const long long length = (long long)strnlen(text, kMaxTextLength);
    const long long width = cell * length;
    const long long height = cell;

    long long left = x;  // hjust 0, and any unknown value: left edge at x
    if (hjust == 1) left = x - width / 2;
    if (hjust == 2) left = x - width;

    long long top = y;  // vjust 2, and any unknown value: top row at y
    if (vjust == 1) top = y - height / 2;
    if (vjust == 0) top = y - height + 1;

    if (length == 0 || top >= framebuffer::kHeight || top + height <= 0) return;

    // Only the characters whose cells meet the screen's columns are walked,
    // so the work is bounded by the visible part however long the text or
    // far off its position.
    long long first = 0, last = length - 1;
    if (left < 0) first = -left / cell;
    const long long right_limit = framebuffer::kWidth - 1 - left;
    if (right_limit < 0) return;
    if (right_limit / cell < last) last = right_limit / cell;

    for (long long i = first; i <= last; ++i) {
        const uint8_t* rows = glyph(text[(size_t)i]);
        const long long cell_left = left + i * cell;
        for (int row = 0; row < kCell; ++row) {
            const long long block_top = top + row * scale;
            const long long block_bottom = block_top + scale - 1;
            if (block_bottom < 0 || block_top >= framebuffer::kHeight) continue;
            // Each run of set pixels in the row becomes one clipped rectangle.
            const unsigned bits = rows[row];
            for (int col = 0; col < kCell;) {
                if (!(bits & (0x80u >> col))) {
                    ++col;
                    continue;
                }
                int end = col;
                while (end + 1 < kCell && (bits & (0x80u >> (end + 1)))) ++end;
                const long long run_left = cell_left + col * scale;
                const long long run_right = cell_left + (end + 1) * scale - 1;
                framebuffer::fill_rect(to_int(run_left, framebuffer::kWidth), to_int(block_top, framebuffer::kHeight),
                                       to_int(run_right, framebuffer::kWidth),
                                       to_int(block_bottom, framebuffer::kHeight), colour);
                col = end + 1;
            }
        }
    }
}

}  // namespace bitmap_font
