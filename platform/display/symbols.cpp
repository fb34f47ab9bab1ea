// Each cell's part of the picture is read as two colours: its commonest
// (the background) and the one of its pixels that stands out most from it
// (the line). The pixels nearer the line's colour make an 8 x 8 mask, and
// the cell takes the glyph whose shape is nearest that mask.
// A cell that holds a line never becomes a plain block, so every one-pixel
// line keeps a glyph in its own colour. The cost is one look at each pixel
// and, for the cells that hold more than one colour, a few dozen
// comparisons of 64-bit masks: bounded by the picture, not the terminal.
#include "platform/display/symbols.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/display/display.h"

namespace symbols {
namespace {

using display::kColours;
using display::kHeight;
using display::kWidth;

// A glyph's shape on 8 x 8 samples: bit y * 8 + x, y from the top.
using Mask = uint64_t;

constexpr Mask rect(int x0, int y0, int x1, int y1) {
    Mask m = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) m |= Mask(1) << (y * 8 + x);
    return m;
}

// Lines one or two samples thick, rising (x + y = 7 or 8) or falling.
constexpr Mask diagonal(bool rising) {
    Mask m = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (rising ? (x + y == 7 || x + y == 8) : (x == y || x == y + 1)) m |= Mask(1) << (y * 8 + x);
    return m;
}

struct Shape {
    uint32_t codepoint;
    Mask mask;
};

constexpr Mask kAcross = rect(0, 3, 8, 5), kDown = rect(3, 0, 5, 8);
constexpr Mask kUpperLeft = rect(0, 0, 4, 4), kUpperRight = rect(4, 0, 8, 4);
constexpr Mask kLowerLeft = rect(0, 4, 4, 8), kLowerRight = rect(4, 4, 8, 8);

// Block elements and light box-drawing lines, one cell wide, which most
// fonts have.
constexpr Shape kUnicode[] = {
    {0x2580, rect(0, 0, 8, 4)},
    {0x2581, rect(0, 7, 8, 8)},
    {0x2582, rect(0, 6, 8, 8)},
    {0x2583, rect(0, 5, 8, 8)},
    {0x2584, rect(0, 4, 8, 8)},
    {0x2585, rect(0, 3, 8, 8)},
    {0x2586, rect(0, 2, 8, 8)},
    {0x2587, rect(0, 1, 8, 8)},
    {0x2589, rect(0, 0, 7, 8)},
    {0x258a, rect(0, 0, 6, 8)},
    {0x258b, rect(0, 0, 5, 8)},
    {0x258c, rect(0, 0, 4, 8)},
    {0x258d, rect(0, 0, 3, 8)},
    {0x258e, rect(0, 0, 2, 8)},
    {0x258f, rect(0, 0, 1, 8)},
    {0x2590, rect(4, 0, 8, 8)},
    {0x2594, rect(0, 0, 8, 1)},
    {0x2595, rect(7, 0, 8, 8)},
    {0x2596, kLowerLeft},
    {0x2597, kLowerRight},
    {0x2598, kUpperLeft},
    {0x2599, kUpperLeft | kLowerLeft | kLowerRight},
    {0x259a, kUpperLeft | kLowerRight},
    {0x259b, kUpperLeft | kUpperRight | kLowerLeft},
    {0x259c, kUpperLeft | kUpperRight | kLowerRight},
    {0x259d, kUpperRight},
    {0x259e, kUpperRight | kLowerLeft},
    {0x259f, kUpperRight | kLowerLeft | kLowerRight},
    {0x2500, kAcross},
    {0x2502, kDown},
    {0x250c, rect(3, 3, 8, 5) | rect(3, 3, 5, 8)},
    {0x2510, rect(0, 3, 5, 5) | rect(3, 3, 5, 8)},
    {0x2514, rect(3, 0, 5, 5) | rect(3, 3, 8, 5)},
    {0x2518, rect(0, 3, 5, 5) | rect(3, 0, 5, 5)},
    {0x251c, kDown | rect(3, 3, 8, 5)},
    {0x2524, kDown | rect(0, 3, 5, 5)},
    {0x252c, kAcross | rect(3, 3, 5, 8)},
    {0x2534, kAcross | rect(3, 0, 5, 5)},
    {0x253c, kAcross | kDown},
    {0x2571, diagonal(true)},
    {0x2572, diagonal(false)},
    {0x2573, diagonal(true) | diagonal(false)},
};

// The ASCII characters whose strokes stand for a shape.
constexpr Shape kAscii[] = {
    {'_', rect(0, 7, 8, 8)},
    {'-', kAcross},
    {'=', rect(0, 2, 8, 3) | rect(0, 5, 8, 6)},
    {'|', kDown},
    {'+', kAcross | kDown},
    {'/', diagonal(true)},
    {'\\', diagonal(false)},
    {'.', rect(3, 6, 5, 8)},
    {'\'', rect(3, 0, 5, 3)},
};

// The mask grown by one sample in every direction.
constexpr Mask grown(Mask m) {
    const Mask wide = m | (m << 1 & ~0x0101010101010101u) | (m >> 1 & ~0x8080808080808080u);
    return wide | wide << 8 | wide >> 8;
}

int bits(Mask m) { return int(std::bitset<64>(m).count()); }

struct Glyph {
    Mask mask, near;  // its shape, and the samples within one of it
    char bytes[4];
    int length;
};

Glyph glyph(const Shape& s) {
    Glyph g = {s.mask, grown(s.mask), {}, 0};
    const uint32_t c = s.codepoint;
    if (c < 0x80) {
        g.bytes[g.length++] = char(c);
    } else if (c < 0x800) {
        g.bytes[g.length++] = char(0xc0 | c >> 6);
        g.bytes[g.length++] = char(0x80 | (c & 0x3f));
    } else {
        g.bytes[g.length++] = char(0xe0 | c >> 12);
        g.bytes[g.length++] = char(0x80 | (c >> 6 & 0x3f));
        g.bytes[g.length++] = char(0x80 | (c & 0x3f));
    }
    return g;
}

// What a style draws with: the glyphs of some shape. (A cell of one colour
// is a space on it, never a full block drawn in it: terminals leave a
// font's block a little short of the cell, so that the background would
// show through as a grid.)
std::vector<Glyph> glyphs(const Style& style) {
    std::vector<Glyph> g;
    auto allowed = [&](uint32_t c) {
        if (style.glyphs != symbols::Glyphs::linux_console) return true;
        if (!style.console_glyphs || style.console_glyph_count <= 0) return false;
        return std::find(style.console_glyphs, style.console_glyphs + style.console_glyph_count, c) !=
               style.console_glyphs + style.console_glyph_count;
    };
    auto add = [&](const Shape& s) {
        if (allowed(s.codepoint)) g.push_back(glyph(s));
    };
    if (style.glyphs != symbols::Glyphs::ascii)
        for (const Shape& s : kUnicode) add(s);
    if (style.glyphs != symbols::Glyphs::unicode)
        for (const Shape& s : kAscii) add(s);
    return g;
}

// The 16 ANSI colours as VGA (and the Linux console) shows them.
constexpr Rgb kAnsi[16] = {{0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
                           {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
                           {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                           {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};

int squared(const Rgb& a, const Rgb& b) {
    const int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return r * r + g * g + bl * bl;
}

int distance(const Rgb& a, const Rgb& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

int nearest_ansi(const Rgb& c) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (squared(c, kAnsi[i]) < squared(c, kAnsi[best])) best = i;
    return best;
}

// The nearest of the 256-colour palette's cube and greys (16-255), whose
// values every terminal with the palette shares; its first 16 are each
// terminal's own.
int nearest_256(const Rgb& c) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    auto level = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(v - levels[i]) < std::abs(v - levels[best])) best = i;
        return best;
    };
    const int r = level(c.r), g = level(c.g), b = level(c.b);
    int best = 16 + 36 * r + 6 * g + b;
    int best_distance = squared(c, Rgb{uint8_t(levels[r]), uint8_t(levels[g]), uint8_t(levels[b])});
    for (int i = 0; i < 24; ++i) {
        const uint8_t v = uint8_t(8 + 10 * i);
        const int d = squared(c, Rgb{v, v, v});
        if (d < best_distance) best = 232 + i, best_distance = d;
    }
    return best;
}

// Each palette entry as the terminal is told it: what tells two apart
// (entries the terminal shows alike are one colour), and the SGR
// parameters that set it as the glyph's colour and as the cell's.
struct Ink {
    int key;
    std::string front, back;
};

Ink ink(const Rgb& c, Colours colours) {
    switch (colours) {
    case Colours::indexed256: {
        const int n = nearest_256(c);
        return {n, "38;5;" + std::to_string(n), "48;5;" + std::to_string(n)};
    }
    case Colours::palette16: {
        const int n = nearest_ansi(c);
        return {n, std::to_string(n < 8 ? 30 + n : 90 + n - 8), std::to_string(n < 8 ? 40 + n : 100 + n - 8)};
    }
    case Colours::direct: break;
    }
    const std::string rgb = std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
    return {c.r << 16 | c.g << 8 | c.b, "38;2;" + rgb, "48;2;" + rgb};
}

// Which of the cell's 8 samples across (or down) a pixel at offset i of
// `pixels` covers: a bit each.
uint8_t samples_covered(int i, int pixels) {
    const int from = i * 8 / pixels, to = std::max(((i + 1) * 8 + pixels - 1) / pixels, from + 1);
    return uint8_t((0xffu << from) & (0xffu >> (8 - std::min(to, 8))));
}

Mask across(uint8_t columns) { return Mask(columns) * 0x0101010101010101u; }

Mask down(uint8_t rows) {
    Mask m = 0;
    for (int y = 0; y < 8; ++y)
        if (rows >> y & 1) m |= Mask(0xff) << (y * 8);
    return m;
}

// The colours as written so far (-1: not yet), and the writing.
class Writer {
public:
    Writer(std::string& text, const Ink* inks) : text_(text), inks_(inks) {}

    // A glyph in `front` over `back`; -1 where that colour doesn't show.
    void cell(const char* bytes, int length, int front, int back) {
        const bool new_front = front >= 0 && inks_[front].key != front_;
        const bool new_back = back >= 0 && inks_[back].key != back_;
        if (new_front || new_back) {
            text_ += "\x1b[";
            if (new_front) text_ += inks_[front].front;
            if (new_front && new_back) text_ += ';';
            if (new_back) text_ += inks_[back].back;
            text_ += 'm';
            if (new_front) front_ = inks_[front].key;
            if (new_back) back_ = inks_[back].key;
        }
        text_.append(bytes, size_t(length));
    }

private:
    std::string& text_;
    const Ink* inks_;
    int front_ = -1, back_ = -1;
};

}  // namespace

Grid fit(int columns, int rows, float cell_shape) {
    const double shape = std::isfinite(cell_shape) && cell_shape > 0.05f && cell_shape < 20 ? cell_shape : 0.5;
    columns = std::clamp(columns, 1, kMostColumns);
    rows = std::clamp(rows, 1, kMostRows);
    const double rows_wanted = columns * shape * kHeight / kWidth;
    if (rows_wanted <= rows) return {columns, std::max(1, int(rows_wanted))};
    return {std::clamp(int(rows * kWidth / (kHeight * shape)), 1, columns), rows};
}

void draw(std::string& text, const uint8_t* picture, const Rgb* palette, Grid grid, const Style& style) {
    static_assert((kColours & (kColours - 1)) == 0, "indices are masked into the palette");
    const int columns = std::clamp(grid.columns, 1, kMostColumns), rows = std::clamp(grid.rows, 1, kMostRows);
    const std::vector<Glyph> shapes = glyphs(style);
    Ink inks[kColours];
    for (int c = 0; c < kColours; ++c) inks[c] = ink(palette[c], style.colours);
    static const char space = ' ';
    // The pixels each column and row of cells takes.
    std::vector<int> left(size_t(columns) + 1), top(size_t(rows) + 1);
    for (int c = 0; c <= columns; ++c) left[size_t(c)] = c * kWidth / columns;
    for (int r = 0; r <= rows; ++r) top[size_t(r)] = r * kHeight / rows;

    text.reserve(text.size() + size_t(columns) * size_t(rows) * 2);
    Writer out(text, inks);
    for (int row = 0; row < rows; ++row) {
        text += "\x1b[" + std::to_string(row + 1) + "H";
        const int y0 = top[size_t(row)], height = top[size_t(row) + 1] - y0;
        Mask row_of[kHeight];
        for (int dy = 0; dy < height; ++dy) row_of[dy] = down(samples_covered(dy, height));
        for (int column = 0; column < columns; ++column) {
            const int x0 = left[size_t(column)], width = left[size_t(column) + 1] - x0;
            int count[kColours] = {};
            for (int y = y0; y < y0 + height; ++y) {
                const uint8_t* p = picture + size_t(y) * kWidth + size_t(x0);
                for (int x = 0; x < width; ++x) ++count[p[x] & (kColours - 1)];
            }
            int back = int(std::max_element(count, count + kColours) - count);
            // Two entries the terminal shows alike are one colour.
            int front = -1, front_weight = -1;
            for (int c = 0; c < kColours; ++c) {
                if (!count[c] || inks[c].key == inks[back].key) continue;
                // Farthest from the background; the brighter where two are
                // as far.
                const Rgb &a = palette[c], &b = palette[back];
                const int weight = 2 * distance(a, b) + (a.r + a.g + a.b > b.r + b.g + b.b);
                if (weight > front_weight) front = c, front_weight = weight;
            }
            if (front < 0 || shapes.empty()) {
                out.cell(&space, 1, -1, back);
                continue;
            }
            // The glyph takes the pixels nearer the line's colour than the
            // background's (a line's shadow stays background).
            bool nearer_front[kColours];
            for (int c = 0; c < kColours; ++c)
                nearer_front[c] = inks[c].key != inks[back].key &&
                                  distance(palette[c], palette[front]) < distance(palette[c], palette[back]);
            nearer_front[front] = true;
            Mask mask = 0;
            for (int dy = 0; dy < height; ++dy) {
                const uint8_t* p = picture + size_t(y0 + dy) * kWidth + size_t(x0);
                for (int dx = 0; dx < width; ++dx)
                    if (nearer_front[p[dx] & (kColours - 1)]) mask |= row_of[dy] & across(samples_covered(dx, width));
            }
            // The nearest shape: first by the samples of either that are
            // not within one sample of the other (a line one sample off is
            // the line, a stroke across it is not), then sample by sample.
            // Always in the line's colour over the background's: a font's
            // blocks fall a little short of the cell, and what shows round
            // them is then the commonest colour.
            const Mask near = grown(mask);
            const Glyph* best = &shapes[0];
            int best_cost = 1 << 30;
            for (const Glyph& shaped : shapes) {
                const int cost =
                    128 * (bits(shaped.mask & ~near) + bits(mask & ~shaped.near)) + bits(shaped.mask ^ mask);
                if (cost < best_cost) best = &shaped, best_cost = cost;
            }
            out.cell(best->bytes, best->length, front, back);
        }
    }
    text += "\x1b[0m";
}

}  // namespace symbols
