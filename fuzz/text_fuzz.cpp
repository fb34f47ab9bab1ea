// Text drawn with a fuzzed font, string, position, justification and size,
// by the stroked renderer when the font file is taken and always by the
// built-in font, its fallback. Everything must stay inside the framebuffer
// and finish quickly, whatever the numbers.
//
// Input layout, little-endian:
//   0   4  x          4   4  y
//   8   1  hjust      9   1  vjust    (signed, so unknown values occur)
//   10  4  size       14  1  text length n
//   15  1  copies c: the text is its n bytes once, or 2^(c - 239) times
//          over for c from 240 on, to at most kLongest characters
//   16  n  text (ends early at a zero byte)
//   16 + n ...  the font file
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/drawing/bitmap_font.h"
#include "platform/drawing/stroke_font.h"

namespace {

constexpr size_t kParameters = 16;
// Enough for a text at a large size to reach the screen from the far end of
// int, few enough to leave the fuzzer its speed. (Texts past the renderers'
// length limit are their tests' business.)
constexpr size_t kLongest = 1 << 16;

int32_t get32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kParameters) return 0;
    const int x = get32(data), y = get32(data + 4), size_arg = get32(data + 10);
    const int hjust = int8_t(data[8]), vjust = int8_t(data[9]);
    const size_t length = std::min<size_t>(data[14], size - kParameters);
    const std::string piece(reinterpret_cast<const char*>(data + kParameters), length);
    size_t copies = 1;
    if (data[15] >= 240) copies = std::min(size_t(1) << (data[15] - 239), kLongest / std::max<size_t>(length, 1));
    std::string text;
    text.reserve(copies * length);
    for (size_t i = 0; i < copies; ++i) text += piece;
    const uint8_t* font_bytes = data + kParameters + length;
    const size_t font_size = size - kParameters - length;

    stroke_font::Font font;
    if (stroke_font::parse(font_bytes, font_size, font)) {
        if (stroke_font::text_width(font, size_arg, text.c_str()) < 0) std::abort();
        stroke_font::draw_text(font, x, y, hjust, vjust, size_arg, text.c_str(), 8);
    }
    bitmap_font::draw_text(x, y, hjust, vjust, size_arg, text.c_str(), 15);
    return 0;
}
