// The built-in 8 x 8 bitmap font, compiled in: printable ASCII (32..126).
// Font 0, and the fallback at size 1 when the stroked font file can't be
// loaded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bitmap_font {

constexpr int kCell = 8;

// Texts are drawn up to this many characters; the rest of a longer one is
// ignored. The limit keeps the placement of any size inside 64 bits.
constexpr size_t kMaxTextLength = 1 << 20;

// Eight rows, top first; bit 7 is the leftmost pixel, bit 0 (the rightmost
// column) is blank in every glyph. Characters outside printable ASCII
// (control characters, bytes >= 127, negative chars) get the glyph of '?'.
// The pointer stays valid for the whole run.
const uint8_t* glyph(char c);

// Draws text with each font pixel as a size x size block (size < 1 counts
// as 1). Only set pixels are written, in colour; the background is left
// untouched. The box of the whole text, 8 * size * strlen(text) wide (of at
// most kMaxTextLength characters) and 8 * size high, is placed on (x, y) by
// the justification (the values of settextjustify):
//   hjust 0 left edge at x, 1 centred (left = x - width / 2),
//         2 right (left = x - width); any other value acts as 0;
//   vjust 2 top row at y, 1 centred (top = y - height / 2),
//         0 bottom row at y (top = y - height + 1); any other value acts as 2.
// Clipped at the screen edge; a null text draws nothing. The work is bounded
// by the part of the box on screen, whatever the size or position.
void draw_text(int x, int y, int hjust, int vjust, int size, const char* text, uint8_t colour);

}  // namespace bitmap_font
