// Stroked fonts: the font file's reader and the text renderer.
//
// Font file layout, version 1 (TRIP.CHR is written by tools/jhf_to_chr).
// Numbers are little-endian; coordinates are signed bytes in font units,
// x to the right, y up from the baseline. The file holds data only.
//
//   offset    size  field
//   0         4     signature "STRK"
//   4         2     version, 1
//   6         2     point count p
//   8         1     first character code
//   9         1     glyph count n, at least 1, first + n <= 256
//   10        1     cap top: top of the capitals, above 0
//   11        1     top: no stroke above it, at least cap top
//   12        1     bottom: no stroke below it, at most 0
//   13        6n    glyph table, one entry per character from first on:
//                     left, right    signed; the advance box, left <= right
//                     start, count   2 bytes each: the glyph's points
//   13 + 6n   3p    points: x, y signed; then 0 to move the pen there,
//                   1 to draw a line there
//
// The file ends right after the points. The glyphs' point ranges follow
// each other in character order: the first starts at point 0, each starts
// where the one before ended and the last ends at p, so no point belongs
// to two glyphs or to none. A glyph's points start with a move, and each
// lies in the glyph's box: left <= x <= right, bottom <= y <= top. A file
// breaking any of this, or larger than kMaxFileSize, is rejected whole.
//
// Scale: size n draws n * 9/32 pixels per font unit, so at size 2 (the
// titles') the 21-unit capitals of the triplex font are about 12 pixels
// tall and a title with its one-pixel highlight fits a 22-row strip with
// clear rows above and below.
//
// Vertical centring puts the anchor on the line round(cap top * 3/4) above
// the baseline, 16 units for the triplex font, rather than on the middle
// of the capitals: the titles are anchored in the upper part of their
// strips (7 and 8 rows below the top edge), and this line is what puts
// each one, highlight included, in the middle of its strip with clear rows
// to both bevels, parentheses and descenders too.
#include "platform/drawing/stroke_font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "platform/drawing/framebuffer.h"
#include "platform/drawing/run_time_file.h"

namespace stroke_font {
namespace {

constexpr int kScaleNumerator = 9, kScaleDenominator = 32;

uint16_t u16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// Positions across are in half units times the scale, doubled once more by
// the rounding; for kMaxTextLength glyphs of 255 units, the most a glyph
// box spans, at kMaxSize, that stays far inside 64 bits.
static_assert(2.0 * 2 * 255 * kMaxTextLength * kScaleNumerator * kMaxSize < 0x1p62, "positions fit 64 bits");

// Rounds num / den to the nearest integer, halves away from zero, so text
// centred on a point is mirrored exactly about it; 0 < den < 2^32.
long long round_div(long long num, long long den) {
    return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

// round_div(num, 64) without the branch on the sign: for a negative num,
// rounding the half down is what the -1 does before the flooring shift.
long long round_div_64th(long long num) { return (num + 32 - (num < 0)) >> 6; }
static_assert(2 * kScaleDenominator == 64, "columns are in 64ths of a pixel");

const Glyph* glyph_of(const Font& font, unsigned char c) {
    if (c < font.first || size_t(c - font.first) >= font.glyphs.size()) return nullptr;
    return &font.glyphs[c - font.first];
}

// A character the font lacks advances like a space, so the words around it
// keep their spacing; with no space in the font either it takes no room.
int advance(const Font& font, unsigned char c) {
    const Glyph* glyph = glyph_of(font, c);
    if (!glyph) glyph = glyph_of(font, ' ');
    return glyph ? glyph->right - glyph->left : 0;
}

// The characters drawn: the rest of a longer text is ignored.
size_t drawn_length(const char* text) { return strnlen(text, kMaxTextLength); }

long long text_advance(const Font& font, const char* text) {
    long long units = 0;
    for (size_t i = 0, n = drawn_length(text); i < n; ++i) units += advance(font, (unsigned char)text[i]);
    return units;
}

int pixels_per_unit_numerator(int size) { return kScaleNumerator * std::clamp(size, 1, kMaxSize); }

}  // namespace

bool parse(const uint8_t* data, size_t size, Font& font) {
    if (!data || size < kHeaderSize || size > kMaxFileSize) return false;
    if (std::memcmp(data, kSignature, sizeof kSignature) != 0 || u16(data + 4) != kVersion) return false;
    const size_t points = u16(data + 6);
    const unsigned first = data[8], count = data[9];
    const int cap_top = int8_t(data[10]), top = int8_t(data[11]), bottom = int8_t(data[12]);
    if (count == 0 || first + count > 256) return false;
    if (cap_top <= 0 || cap_top > top || bottom > 0) return false;
    if (size != kHeaderSize + kGlyphEntrySize * count + kPointSize * points) return false;

    Font parsed;
    parsed.first = uint8_t(first);
    parsed.cap_top = int8_t(cap_top);
    parsed.top = int8_t(top);
    parsed.bottom = int8_t(bottom);
    parsed.glyphs.resize(count);
    const uint8_t* table = data + kHeaderSize;
    const uint8_t* point_data = table + kGlyphEntrySize * count;
    size_t next = 0;  // where the next glyph's points must start
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* entry = table + kGlyphEntrySize * i;
        Glyph& glyph = parsed.glyphs[i];
        glyph.left = int8_t(entry[0]);
        glyph.right = int8_t(entry[1]);
        const size_t start = u16(entry + 2), length = u16(entry + 4);
        if (glyph.left > glyph.right || start != next || length > points - start) return false;
        next = start + length;
        glyph.segments.reserve(length);
        int8_t pen_x = 0, pen_y = 0;
        for (size_t k = start; k < next; ++k) {
            const uint8_t* bytes = point_data + kPointSize * k;
            const int8_t x = int8_t(bytes[0]), y = int8_t(bytes[1]);
            const bool draw = bytes[2] == 1;
            if (bytes[2] > 1 || (k == start && draw)) return false;
            if (x < glyph.left || x > glyph.right || y < bottom || y > top) return false;
            if (draw) glyph.segments.push_back({pen_x, pen_y, x, y});
            pen_x = x;
            pen_y = y;
        }
    }
    if (next != points) return false;
    font = std::move(parsed);
    return true;
}

// Memory running out while the glyphs are built is a font that could not
// be read, like any other.
bool load(const char* path, Font& font, const char*& why) {
    FileBytes bytes;
    if (!read_run_time_file(path, kMaxFileSize, bytes, why)) return false;
    try {
        if (parse(bytes.data.get(), bytes.size, font)) return true;
        why = "is not a valid font file";
    } catch (const std::bad_alloc&) {
        why = "could not be read: out of memory";
    }
    return false;
}

int text_width(const Font& font, int size, const char* text) {
    if (!text) return 0;
    const long long width = round_div(text_advance(font, text) * pixels_per_unit_numerator(size), kScaleDenominator);
    return width > INT_MAX ? INT_MAX : int(width);
}

void draw_text(const Font& font, int x, int y, int hjust, int vjust, int size, const char* text, uint8_t colour) {
    if (!text || font.glyphs.empty()) return;
    const int scale = pixels_per_unit_numerator(size);

    int anchor = font.top;  // height of y above the baseline, in font units
    if (vjust == 0) anchor = font.bottom;
    if (vjust == 1) anchor = (font.cap_top * 3 + 2) / 4;
    auto row = [&](int units) { return y + round_div((long long)(anchor - units) * scale, kScaleDenominator); };
    if (row(font.top) >= framebuffer::kHeight || row(font.bottom) < 0) return;
    // Some row of the text is on the screen, so every row fits in int. The
    // rows of the font's heights, once, rather than a division per point.
    int rows[256];
    for (int units = font.bottom; units <= font.top; ++units) rows[units - font.bottom] = int(row(units));

    // Across, positions are in half units from x, so that centring an odd
    // advance is exact; the pen stays in font units and nothing accumulates
    // rounding.
    const long long width = text_advance(font, text);
    long long pen = 0;  // left edge of the current glyph's box
    if (hjust == 1) pen = -width;
    if (hjust == 2) pen = -2 * width;
    auto column = [&](long long half_units) { return x + round_div(half_units * scale, 2 * kScaleDenominator); };

    for (size_t i = 0, n = drawn_length(text); i < n; ++i) {
        const Glyph* glyph = glyph_of(font, (unsigned char)text[i]);
        const int units = advance(font, (unsigned char)text[i]);
        if (glyph) {
            // Every later glyph lies further right.
            if (column(pen) >= framebuffer::kWidth) break;
            // A glyph meeting the screen has all its points within a glyph's
            // size of it, which kMaxSize keeps inside int; only the sum with
            // x, which may be far off, needs 64 bits.
            if (column(pen + 2 * units) >= 0) {
                const long long left = pen * scale - 2LL * glyph->left * scale;
                auto column_of = [&](int units) { return int(x + round_div_64th(left + 2LL * units * scale)); };
                for (const Segment& segment : glyph->segments)
                    framebuffer::draw_line(column_of(segment.x1), rows[segment.y1 - font.bottom], column_of(segment.x2),
                                           rows[segment.y2 - font.bottom], colour);
            }
        }
        pen += 2 * units;
    }
}

}  // namespace stroke_font
