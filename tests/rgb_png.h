// PNG files and bytes read as 8-bit RGB, row by row: how the tests and
// their helper programs compare pictures with screenshots and snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // three bytes a pixel

    const uint8_t* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
};

// False when the file or the bytes are no readable PNG.
bool read_rgb_png(const char* path, RgbImage& image);
bool decode_rgb_png(const std::string& bytes, RgbImage& image);
