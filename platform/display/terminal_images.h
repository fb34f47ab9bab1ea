// The picture as a terminal's graphics take it: pure functions from indexed
// pixels and their palette to the bytes that draw them at the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/colour.h"

namespace terminal_images {

// The display::kWidth x kHeight picture at width x height, nearest pixel,
// indices masked into the palette. Both sizes at least 1.
std::vector<uint8_t> scaled(const uint8_t* picture, int width, int height);

// One sixel string (DCS ... ST) of width x height indices below 16, each
// colour register set once, in sixel's percent steps.
std::string sixel(const uint8_t* pixels, int width, int height, const Rgb* palette);

// Kitty graphics: the pixels as a PNG, in chunks of the size kitty takes,
// each its own string ended once; the cursor stays where it was, so that
// nothing scrolls. Empty when the PNG can't be made.
std::string kitty(const uint8_t* pixels, int width, int height, const Rgb* palette);

}  // namespace terminal_images
