// Writes a 640 x 480 picture (a PNG of at most 16 colours, as the snapshot
// programs write) as it should appear in a target of the given size: put
// and painted by fit.h, with the black around it, as a binary PPM. With
// channel bits (5,6,5 for a 16-bit screen), each colour is the nearest one
// a screen of those channels has, as a screenshot shows it (each channel's
// levels spread evenly over 0 to 255).
//   fitted <picture.png> <width> <height> [<red>,<green>,<blue> bits] > expected.ppm
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/fit.h"
#include "tests/rgb_png.h"

int main(int argc, char** argv) {
    RgbImage image;
    const int width = argc >= 4 ? std::atoi(argv[2]) : 0, height = argc >= 4 ? std::atoi(argv[3]) : 0;
    int bits[3] = {8, 8, 8};
    const bool channels = argc == 5 && std::sscanf(argv[4], "%d,%d,%d", &bits[0], &bits[1], &bits[2]) == 3;
    if (width < 1 || height < 1 || argc > 5 || (argc == 5 && !channels) || !read_rgb_png(argv[1], image) ||
        image.width != display::kWidth || image.height != display::kHeight) {
        std::fprintf(stderr, "usage: fitted <640x480 picture.png> <width> <height> [<red>,<green>,<blue> bits]\n");
        return 2;
    }
    // The picture's colours, each an index.
    std::vector<uint32_t> colours;
    std::vector<uint8_t> indexed(size_t(image.width) * image.height);
    for (size_t i = 0; i < indexed.size(); ++i) {
        const uint8_t* p = &image.rgb[3 * i];
        const uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        size_t index = 0;
        while (index < colours.size() && colours[index] != colour) ++index;
        if (index == colours.size()) colours.push_back(colour);
        if (index >= size_t(display::kColours)) {
            std::fprintf(stderr, "fitted: more than %d colours\n", display::kColours);
            return 2;
        }
        indexed[i] = uint8_t(index);
    }
    colours.resize(display::kColours);
    for (uint32_t& colour : colours) {
        uint32_t nearest = 0;
        for (int c = 0; c < 3; ++c) {
            const int most = (1 << std::clamp(bits[c], 1, 8)) - 1, value = int(colour >> (16 - 8 * c) & 0xff);
            const int level = (value * most + 127) / 255;
            nearest |= uint32_t((level * 255 + most / 2) / most) << (16 - 8 * c);
        }
        colour = nearest;
    }
    std::vector<uint32_t> target(size_t(width) * height);
    const uint32_t black = 0;
    fit::paint(reinterpret_cast<uint8_t*>(target.data()), size_t(width) * 4, width, height, fit::place(width, height),
               indexed.data(), colours.data(), &black);
    std::printf("P6\n%d %d\n255\n", width, height);
    for (uint32_t pixel : target) {
        const unsigned char rgb[3] = {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
        std::fwrite(rgb, 1, 3, stdout);
    }
    return 0;
}
