// The PNG writer: every picture read back gives its pixels in their colours,
// at the bit depth the colours used need, whatever the width, wherever a
// row differs from the row above it, and however many chunks its data takes.
#include "platform/display/png_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/rgb_png.h"

namespace {

struct Case {
    int width, height, colours;  // colours: how many of the 16 the picture uses
    int depth;                   // the bit depth that holds them
};

// Rows like a drawing's: a first row of runs and single pixels, then each
// row the one above with a few pixels changed, at the ends, in the last
// part of the row that fills no 8-pixel word, and anywhere; some rows are
// left as they are, some made a single colour.
std::vector<uint8_t> picture(const Case& c, unsigned seed) {
    std::mt19937 random(seed);
    // The colours used are spread over the 16, so that places in the
    // written palette differ from the pixel values.
    auto colour = [&](unsigned i) { return uint8_t((i % c.colours) * 16 / c.colours + 15 / c.colours); };
    std::vector<uint8_t> pixels(size_t(c.width) * c.height);
    for (int x = 0; x < c.width; ++x) pixels[x] = colour(x < c.width / 2 ? x / 5 : random());
    for (int y = 1; y < c.height; ++y) {
        uint8_t* row = &pixels[size_t(y) * c.width];
        std::copy(row - c.width, row, row);
        switch (y % 6) {
        case 0: break;
        case 1: std::fill(row, row + c.width, colour(random())); break;
        case 2: row[0] = colour(random()); break;
        case 3: row[c.width - 1] = colour(random()); break;
        default:
            for (int k = 0; k < 3; ++k) row[random() % c.width] = colour(random());
        }
    }
    // Every colour occurs, so that the depth is the one the colours need.
    for (int i = 0; i < c.colours && i < c.width * c.height; ++i) pixels[i] = colour(i);
    return pixels;
}

std::string written(const std::vector<uint8_t>& pixels, int width, int height, const Rgb* palette) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&bytes, &size);
    EXPECT_NE(stream, nullptr);
    EXPECT_TRUE(png_file::write(stream, pixels.data(), width, height, palette, 16));
    std::fclose(stream);
    std::string png(bytes, size);
    std::free(bytes);
    return png;
}

class PngFile : public testing::TestWithParam<Case> {};

TEST_P(PngFile, ReadsBackAsItsPixelsAtTheDepthItsColoursNeed) {
    const Case c = GetParam();
    Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7)};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::vector<uint8_t> pixels = picture(c, seed);
        const std::string png = written(pixels, c.width, c.height, palette);
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(uint8_t(png[24]), c.depth) << "bit depth";
        RgbImage image;
        ASSERT_TRUE(decode_rgb_png(png, image));
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgb& want = palette[pixels[size_t(y) * c.width + x]];
                const uint8_t* got = image.at(x, y);
                if ((got[0] != want.r || got[1] != want.g || got[2] != want.b) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " of seed " << seed;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Data that compresses to more than one chunk's worth: the chunks follow
// each other and read back as one picture.
TEST(PngFileChunks, NoiseSpansSeveralDataChunks) {
    const int width = 640, height = 200;
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (uint8_t& pixel : pixels) pixel = uint8_t(random() % 16);
    Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 17), uint8_t(i), uint8_t(255 - i)};
    const std::string png = written(pixels, width, height, palette);
    size_t chunks = 0;
    for (size_t at = png.find("IDAT"); at != std::string::npos; at = png.find("IDAT", at + 4)) ++chunks;
    EXPECT_GT(chunks, 1u);
    RgbImage image;
    ASSERT_TRUE(decode_rgb_png(png, image));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgb& want = palette[pixels[i]];
        ASSERT_TRUE(image.rgb[3 * i] == want.r && image.rgb[3 * i + 1] == want.g && image.rgb[3 * i + 2] == want.b)
            << "pixel " << i % width << ", " << i / width;
    }
}

INSTANTIATE_TEST_SUITE_P(WidthsAndColours, PngFile,
                         testing::Values(Case{1, 9, 1, 1}, Case{7, 13, 2, 1}, Case{8, 13, 3, 2}, Case{9, 13, 4, 2},
                                         Case{31, 20, 5, 4}, Case{32, 20, 3, 2}, Case{33, 20, 2, 1},
                                         Case{70, 25, 16, 4}, Case{640, 48, 3, 2}, Case{637, 30, 9, 4}));

}  // namespace
