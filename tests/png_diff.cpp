// Compares two PNG files by their decoded pixels, not their bytes, which
// differ with the compressor's version and settings for the same picture.
//
//   png_diff <expected.png> <actual.png> <diff.png>
//
// Exit status 0 when every pixel matches. Otherwise it prints how many
// differ and the box around them, writes diff.png (the differing pixels in
// red over a faded copy of the expected picture) and exits with 1; 2 when
// a file can't be read as a PNG, or the two differ in size.
#include <png.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "tests/rgb_png.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: png_diff <expected.png> <actual.png> <diff.png>\n");
        return 2;
    }
    RgbImage expected, actual;
    for (auto [path, image] : {std::pair{argv[1], &expected}, std::pair{argv[2], &actual}})
        if (!read_rgb_png(path, *image)) {
            std::printf("%s is no readable PNG\n", path);
            return 2;
        }
    if (expected.width != actual.width || expected.height != actual.height) {
        std::printf("%dx%d pixels instead of %dx%d\n", actual.width, actual.height, expected.width, expected.height);
        return 2;
    }

    long differing = 0;
    long left = LONG_MAX, top = LONG_MAX, right = -1, bottom = -1;
    RgbImage diff = expected;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const size_t at = 3 * (size_t(y) * expected.width + x);
            png_byte* shown = &diff.rgb[at];
            if (std::equal(&expected.rgb[at], &expected.rgb[at] + 3, &actual.rgb[at])) {
                for (int c = 0; c < 3; ++c) shown[c] = png_byte(192 + shown[c] / 4);
                continue;
            }
            ++differing;
            left = std::min<long>(left, x);
            right = std::max<long>(right, x);
            top = std::min<long>(top, y);
            bottom = std::max<long>(bottom, y);
            shown[0] = 255;
            shown[1] = shown[2] = 0;
        }
    if (differing == 0) return 0;
    std::printf("%ld pixels differ, within (%ld, %ld)-(%ld, %ld)\n", differing, left, top, right, bottom);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(diff.width);
    png.height = png_uint_32(diff.height);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, argv[3], 0, diff.rgb.data(), 0, nullptr))
        std::printf("and %s could not be written\n", argv[3]);
    return 1;
}
