// The programs' titles as their main draws them: the one place the tests
// (and the fuzzer's seeds, which fuzz/run.sh reads from this table) keep
// where they are. Each is engraved: the dark text centred both ways on its
// anchor, the white highlight one pixel right and below.
#pragma once

#include <ostream>

struct Title {
    const char* program;
    const char* text;
    int x, y;                      // the dark text's anchor
    int left, top, right, bottom;  // the bevel lines of its strip
};

constexpr Title kTitles[] = {
    {"wavric", "Sine Wave", 320, 10, 2, 2, 638, 25},
    {"wavric", "CoSine Wave", 320, 250, 2, 242, 638, 265},
    {"petalix", "Graph of r = a x COS(2 x t)", 320, 108, 101, 101, 539, 125},
};

// How a failing test names a title.
inline void PrintTo(const Title& t, std::ostream* os) {
    *os << '"' << t.text << "\" at (" << t.x << ", " << t.y << ")";
}
