// Finds a picture, scaled up by a whole factor with each pixel a square,
// pixel for pixel in a screenshot, wherever it is.
//   find_picture <screenshot.png> <picture.png> <scale>
// Prints where its top-left corner is and exits 0, or exits 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/rgb_png.h"

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixel;  // 0xRRGGBB, row by row
};

bool read_png(const char* path, Image& image) {
    RgbImage rgb;
    if (!read_rgb_png(path, rgb)) return false;
    image.width = rgb.width;
    image.height = rgb.height;
    image.pixel.clear();
    for (size_t i = 0; i < rgb.rgb.size(); i += 3)
        image.pixel.push_back(uint32_t(rgb.rgb[i]) << 16 | rgb.rgb[i + 1] << 8 | rgb.rgb[i + 2]);
    return true;
}

bool found_at(const Image& shot, const Image& picture, int scale, int left, int top) {
    for (int y = 0; y < picture.height * scale; ++y) {
        const uint32_t* row = &shot.pixel[size_t(top + y) * shot.width + left];
        const uint32_t* source = &picture.pixel[size_t(y / scale) * picture.width];
        for (int x = 0; x < picture.width * scale; ++x)
            if (row[x] != source[x / scale]) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Image shot, picture;
    const int scale = argc == 4 ? std::atoi(argv[3]) : 0;
    if (scale < 1 || !read_png(argv[1], shot) || !read_png(argv[2], picture)) {
        std::fprintf(stderr, "usage: find_picture <screenshot.png> <picture.png> <scale>\n");
        return 2;
    }
    for (int top = 0; top + picture.height * scale <= shot.height; ++top)
        for (int left = 0; left + picture.width * scale <= shot.width; ++left)
            if (found_at(shot, picture, scale, left, top)) {
                std::printf("%d,%d\n", left, top);
                return 0;
            }
    return 1;
}
