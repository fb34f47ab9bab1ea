// The picture as a terminal's graphics take it: pure functions from indexed
// pixels and their palette to the bytes that draw them at the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/colour.h"

namespace terminal_images {

// The display::kWidth x kHeight picture at width x height, indices masked
// into the palette. Each pixel stands for its part of the picture: where
// that is more than one pixel, the colour in it that stands out most from
// its commonest, so that no one-pixel line is dropped or melted into its
// background, and the colours stay the palette's (sixel's 16 registers, a
// 4-bit PNG). Scaled up, each pixel is the nearest. Both sizes at least 1.
std::vector<uint8_t> scaled(const uint8_t* picture, int width, int height, const Rgb* palette);

// One sixel string (DCS ... ST) of width x height indices below 16, each
// colour register set once, in sixel's percent steps.
std::string sixel(const uint8_t* pixels, int width, int height, const Rgb* palette);

// Kitty graphics: the pixels as a PNG, in chunks of the size kitty takes,
// each its own string ended once; the cursor stays where it was, so that
// nothing scrolls. Empty when the PNG can't be made.
std::string kitty(const uint8_t* pixels, int width, int height, const Rgb* palette);

}  // namespace terminal_images
