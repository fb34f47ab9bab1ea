// Any bytes as a font file: the reader takes them or turns them down without
// reading past them or holding more than the file's size, and what it takes
// keeps the promises the renderer relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/drawing/stroke_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    stroke_font::Font font;
    if (!stroke_font::parse(data, size, font)) return 0;
    if (size > stroke_font::kMaxFileSize || font.glyphs.empty() || font.first + font.glyphs.size() > 256) std::abort();
    if (font.cap_top <= 0 || font.cap_top > font.top || font.bottom > 0) std::abort();
    for (const stroke_font::Glyph& glyph : font.glyphs) {
        if (glyph.left > glyph.right) std::abort();
        auto outside = [&](int x, int y) {
            return x < glyph.left || x > glyph.right || y < font.bottom || y > font.top;
        };
        for (const stroke_font::Segment& s : glyph.segments)
            if (outside(s.x1, s.y1) || outside(s.x2, s.y2)) std::abort();
    }
    return 0;
}
