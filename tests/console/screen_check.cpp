// What qemu's screen dump (a binary PPM) shows, for the console test:
//
//   screen_check picture <screen.ppm> <picture.png>
//     0 when the screen shows the picture exactly, at the largest whole
//     scale that fits, centred, and black all around it;
//   screen_check text <screen.ppm>
//     0 when it shows the console's text: something drawn on a screen
//     that is nine tenths black (the pictures are mostly grey);
//   screen_check blank <screen.ppm>
//     0 when it is all black (a cleared console with its cursor hidden).
// Otherwise 1, with a line saying what differs; 2 when a file can't be read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/rgb_png.h"

namespace {

// Screens larger than this are not believed.
constexpr int kLargestSide = 16384;

bool read_number(FILE* file, int& value) {
    int c = std::fgetc(file);
    for (;;) {
        while (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = std::fgetc(file);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = std::fgetc(file);
    }
    value = 0;
    int digits = 0;
    for (; c >= '0' && c <= '9' && digits < 6; c = std::fgetc(file), ++digits) value = value * 10 + (c - '0');
    // The single white space after the last number belongs to the header.
    return digits > 0 && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
}

bool read_ppm(const char* path, RgbImage& image) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char magic[2];
    int maximum = 0;
    bool ok = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'P' && magic[1] == '6' &&
              read_number(file, image.width) && read_number(file, image.height) && read_number(file, maximum) &&
              maximum == 255 && image.width > 0 && image.height > 0 && image.width <= kLargestSide &&
              image.height <= kLargestSide;
    if (ok) {
        image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
        ok = std::fread(image.rgb.data(), 1, image.rgb.size(), file) == image.rgb.size();
    }
    std::fclose(file);
    return ok;
}

bool black(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

int check_picture(const RgbImage& screen, const RgbImage& picture) {
    int scale = std::min(screen.width / picture.width, screen.height / picture.height);
    if (scale < 1) {
        std::printf("the screen (%d x %d) is smaller than the picture\n", screen.width, screen.height);
        return 1;
    }
    const int left = (screen.width - picture.width * scale) / 2, top = (screen.height - picture.height * scale) / 2;
    long differ = 0, around = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const int px = (x - left) / scale, py = (y - top) / scale;
            const bool inside = x >= left && y >= top && px < picture.width && py < picture.height;
            const uint8_t* shown = screen.at(x, y);
            if (inside) differ += std::memcmp(shown, picture.at(px, py), 3) != 0;
            else
                around += !black(shown);
        }
    }
    if (differ == 0 && around == 0) return 0;
    std::printf("%ld of %d picture pixels differ (scale %d at %d,%d on %d x %d), %ld pixels around it not black\n",
                differ, picture.width * picture.height * scale * scale, scale, left, top, screen.width, screen.height,
                around);
    return 1;
}

long drawn(const RgbImage& screen) {
    long count = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            count += !black(screen.at(x, y));
        }
    }
    return count;
}

int check_text(const RgbImage& screen) {
    const long all = long(screen.width) * screen.height, lit = drawn(screen);
    if (lit > 0 && lit * 10 < all) return 0;
    std::printf("%ld of %ld pixels are not black: no console text\n", lit, all);
    return 1;
}

int check_blank(const RgbImage& screen) {
    const long lit = drawn(screen);
    if (lit == 0) return 0;
    std::printf("%ld pixels are not black: the screen is not blank\n", lit);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "picture" && argc == 4) && !((mode == "text" || mode == "blank") && argc == 3)) {
        std::fprintf(stderr, "usage: screen_check picture <screen.ppm> <picture.png> | text|blank <screen.ppm>\n");
        return 2;
    }
    RgbImage screen, picture;
    if (!read_ppm(argv[2], screen)) {
        std::printf("%s is no readable screen dump\n", argv[2]);
        return 2;
    }
    if (mode == "text") return check_text(screen);
    if (mode == "blank") return check_blank(screen);
    if (!read_rgb_png(argv[3], picture) || picture.width == 0 || picture.height == 0) {
        std::printf("%s is no readable PNG\n", argv[3]);
        return 2;
    }
    return check_picture(screen, picture);
}
