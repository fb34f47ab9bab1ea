// A palette entry: the colour that one value of the indexed picture stands for.
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t r, g, b;
};
