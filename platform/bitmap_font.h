// The built-in 8 x 8 bitmap font, compiled in.
#pragma once

#include <cstdint>

namespace bitmap_font {

constexpr int kCell = 8;

// Eight rows, top first; bit 7 is the leftmost pixel. Characters outside
// printable ASCII get the glyph of '?'.
const uint8_t* glyph(char c);

// Draws text with each font pixel as a size x size block, the box of the
// whole text placed on (x, y) by the justification (values of
// settextjustify). Clipped at the screen edge.
void draw_text(int x, int y, int hjust, int vjust, int size, const char* text, uint8_t colour);

}  // namespace bitmap_font
