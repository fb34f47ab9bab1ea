// Stroked fonts read from font files (TRIP.CHR). The file is untrusted:
// parse() checks every count, offset and coordinate before anything is used.
// The file layout is described at the top of stroke_font.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stroke_font {

// What a font file starts with, shared with the converter that writes it.
constexpr char kSignature[4] = {'S', 'T', 'R', 'K'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 13;
constexpr size_t kGlyphEntrySize = 6;
constexpr size_t kPointSize = 3;
// Far above the triplex font's size (about 10 KiB); bounds what a file can
// make the reader hold, whatever its counts claim.
constexpr size_t kMaxFileSize = 64 * 1024;

// Glyphs are then thousands of screens tall; the cap keeps the coordinates
// of any glyph that meets the screen well inside int.
constexpr int kMaxSize = 10000;

// Texts are measured and drawn up to this many characters; the rest of a
// longer one is ignored. A million characters at the smallest size are
// some thousands of screens wide, and the limit keeps every position of
// the text's glyphs inside 64 bits.
constexpr size_t kMaxTextLength = 1 << 20;

// A line of a glyph, from one point of the file to the next; font units,
// y up from the baseline.
struct Segment {
    int8_t x1, y1, x2, y2;
};

struct Glyph {
    int8_t left, right;             // advance box: the pen moves right - left
    std::vector<Segment> segments;  // the file's lines, in order; inside the box
};

struct Font {
    uint8_t first = 0;           // character of glyphs[0]
    int8_t cap_top = 0;          // top of the capitals above the baseline
    int8_t top = 0, bottom = 0;  // extent of every stroke
    std::vector<Glyph> glyphs;
};

// Parses a font file's bytes; false when anything is out of bounds, and
// then font is left as it was.
bool parse(const uint8_t* data, size_t size, Font& font);
// Reads and parses path; false when missing, not a regular file,
// unreadable, larger than kMaxFileSize or invalid, with font left as it
// was and why saying what was wrong, in words that follow the file's name;
// memory running out is such a failure.
bool load(const char* path, Font& font, const char*& why);

// Width in pixels of text at a size: its advance, the sum of right - left
// of every glyph, at size * 9 / 32 pixels per font unit; INT_MAX when wider.
int text_width(const Font& font, int size, const char* text);
// Draws text with lines in the colour, placed on (x, y) by the
// justification (values of settextjustify):
//   hjust 0 left edge of the advance at x, 1 centred, 2 right edge;
//   vjust 0 font bottom on y, 1 the line round(cap_top * 3 / 4) above the
//   baseline on y, 2 font top on y.
// Unknown values act as 0 (hjust) and 2 (vjust); sizes below 1 as 1 and
// above kMaxSize as kMaxSize.
// A character the font lacks draws nothing and advances like a space.
void draw_text(const Font& font, int x, int y, int hjust, int vjust, int size, const char* text, uint8_t colour);

}  // namespace stroke_font
