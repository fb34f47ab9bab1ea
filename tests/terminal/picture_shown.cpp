// Tells whether a terminal's screenshot shows the whole picture at a place:
// everything that is not the terminal's background (its bottom right
// pixel) lies in one rectangle with its top left corner there, and that
// rectangle holds the snapshot scaled to its size, each colour within
// sixel's percent steps: nearest pixel scaled up; scaled down, each pixel
// one of its part's colours, and where the part holds a line, the line's. A picture that scrolled the screen
// has lost its top rows, and fails.
//   picture_shown <screenshot.png> <snapshot.png> <left> <top>
// Prints the rectangle and how many of its pixels differ.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tests/rgb_png.h"

namespace {

// Sixel's percent steps, once there and back.
constexpr int kMostDifference = 3;

bool near(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > kMostDifference) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    RgbImage shot, picture;
    if (argc != 5 || !read_rgb_png(argv[1], shot) || !read_rgb_png(argv[2], picture) || shot.width < 1) {
        std::fprintf(stderr, "usage: picture_shown <screenshot.png> <snapshot.png> <left> <top>\n");
        return 2;
    }
    const int left = std::atoi(argv[3]), top = std::atoi(argv[4]);
    const uint8_t* background = shot.at(shot.width - 1, shot.height - 1);
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!near(shot.at(x, y), background)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) {
        std::printf("nothing shown\n");
        return 1;
    }
    const int width = x1 - x0 + 1, height = y1 - y0 + 1;
    long differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* got = shot.at(x0 + x, y0 + y);
            if (width >= picture.width) {
                differ += !near(
                    got, picture.at(int(long(x) * picture.width / width), int(long(y) * picture.height / height)));
                continue;
            }
            // Scaled down, each pixel stands for its part of the picture: one
            // of the part's colours, and not the colour round it where the
            // part holds another, a line thinner than a pixel now.
            const int left = int(long(x) * picture.width / width), top = int(long(y) * picture.height / height);
            const int right = std::max(int(long(x + 1) * picture.width / width), left + 1);
            const int bottom = std::max(int(long(y + 1) * picture.height / height), top + 1);
            bool among = false, other = false;
            std::map<uint32_t, int> round;
            for (int v = std::max(top - 1, 0); v < std::min(bottom + 1, picture.height); ++v)
                for (int u = std::max(left - 1, 0); u < std::min(right + 1, picture.width); ++u) {
                    const uint8_t* p = picture.at(u, v);
                    ++round[uint32_t(p[0]) << 16 | p[1] << 8 | p[2]];
                }
            const uint32_t common = std::max_element(round.begin(), round.end(), [](auto& a, auto& b) {
                                        return a.second < b.second;
                                    })->first;
            const uint8_t background[3] = {uint8_t(common >> 16), uint8_t(common >> 8), uint8_t(common)};
            // Where two colours are as common round it, either may be the
            // line.
            const bool tie =
                std::count_if(round.begin(), round.end(), [&](auto& c) { return c.second == round[common]; }) > 1;
            for (int v = top; v < bottom; ++v)
                for (int u = left; u < right; ++u) {
                    among = among || near(got, picture.at(u, v));
                    other = other || !near(picture.at(u, v), background);
                }
            differ += !among || (other && !tie && near(got, background));
        }
    std::printf("shown %dx%d at (%d, %d), %ld pixels differ from the picture\n", width, height, x0, y0, differ);
    return x0 == left && y0 == top && differ == 0 ? 0 : 1;
}
