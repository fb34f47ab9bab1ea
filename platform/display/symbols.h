// How the symbols renderer draws the picture's cells: in the colours and
// with the characters the terminal can show.
#pragma once

#include <cstdint>

namespace symbols {

enum class Colours {
    direct,      // 24-bit SGR
    indexed256,  // 256-colour SGR
    palette16,   // the 16 ANSI colours (SGR 30-37/90-97, 40-47/100-107)
};

enum class Glyphs {
    unicode,        // all block symbols
    ascii,          // ASCII only
    linux_console,  // only the codepoints the console's font has
};

struct Style {
    Colours colours;
    Glyphs glyphs;
    const uint32_t* console_glyphs;  // linux_console: the font's codepoints, ascending
    int console_glyph_count;
};

}  // namespace symbols
