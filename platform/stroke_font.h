// Stroked fonts read from font files (TRIP.CHR). The file is untrusted:
// parse() checks every count, offset and coordinate before anything is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stroke_font {

struct Point {
    int8_t x, y;     // font units, y up from the baseline
    bool draw;       // false: move the pen here; true: draw a line to here
};

struct Glyph {
    int8_t left, right;          // advance box: the pen moves right - left
    std::vector<Point> strokes;
};

struct Font {
    uint8_t first = 0;           // character of glyphs[0]
    int8_t cap_top = 0;          // top of the capitals above the baseline
    int8_t top = 0, bottom = 0;  // extent of every stroke
    std::vector<Glyph> glyphs;
};

// Parses a font file's bytes; false when anything is out of bounds.
bool parse(const uint8_t* data, size_t size, Font& font);
// Reads and parses path; false when missing, unreadable, too big or invalid.
bool load(const char* path, Font& font);

// Width in pixels of text at a size.
int text_width(const Font& font, int size, const char* text);
// Draws text with lines in the colour, placed on (x, y) by the
// justification (values of settextjustify).
void draw_text(const Font& font, int x, int y, int hjust, int vjust, int size, const char* text,
               uint8_t colour);

}  // namespace stroke_font
