// The picture as coloured text: each cell of a grid one glyph in two
// colours, chosen from the picture's own pixels, so that its one-pixel
// lines stay lines (an average of a cell's pixels would melt them into the
// background). A pure function of the picture and the terminal's means.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/colour.h"

namespace symbols {

// How colours are written: 24-bit SGR; the 256-colour SGR (its colour cube
// and greys); the 16 ANSI colours (SGR 30-37/90-97, 40-47/100-107), taken
// as the standard VGA colours, which the Linux console shows.
enum class Colours { direct, indexed256, palette16 };
// Which glyphs are drawn: block elements and box-drawing lines; ASCII
// only; only the codepoints the console's font has (of both sets).
enum class Glyphs { unicode, ascii, linux_console };

struct Style {
    Colours colours;
    Glyphs glyphs;
    // For Glyphs::linux_console: the codepoints the font has. The space is
    // taken to be among them.
    const uint32_t* console_glyphs;
    int console_glyph_count;
};

struct Grid {
    int columns, rows;
};

// The picture's cells in a room of columns x rows cells, each cell_shape
// (width / height) in shape: the picture's shape kept and never beyond
// the room, at most kMostColumns x kMostRows, at least 1 x 1.
constexpr int kMostColumns = 320;
constexpr int kMostRows = 120;
Grid fit(int columns, int rows, float cell_shape);

// Appends the picture (display::kWidth x kHeight indices, masked into the
// palette) drawn in grid's cells: each row begun by a cursor move to its
// line (1 for the first) at the first column; a colour is set only where it
// changes; the colours reset at the end. Throws std::bad_alloc where memory
// runs out.
void draw(std::string& text, const uint8_t* picture, const Rgb* palette, Grid grid, const Style& style);

}  // namespace symbols
