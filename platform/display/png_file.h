// Indexed pictures as PNG files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/display/colour.h"

namespace png_file {

// Writes width x height palette indices (all below colours, at most 16) as
// a palette PNG holding only the colours that occur, at the smallest bit
// depth that holds them. False when the stream fails.
bool write(FILE* out, const uint8_t* pixels, int width, int height, const Rgb* palette, int colours);

}  // namespace png_file
