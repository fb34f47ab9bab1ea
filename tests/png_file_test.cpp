// The PNG writer's files, read back by libpng, hold the pixels written, at
// the smallest bit depth for the colours used: one pixel, one row, one
// column, odd widths, and noise whose stream takes more than one chunk.
#include "platform/display/png_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/rgb_png.h"

namespace {

std::string written(const std::vector<uint8_t>& pixels, int width, int height, const Rgb* palette) {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    const bool ok = out && png_file::write(out, pixels.data(), width, height, palette, 16);
    if (out) std::fclose(out);
    std::string png = ok ? std::string(bytes, size) : "";
    std::free(bytes);
    return png;
}

size_t chunks_named(const std::string& png, const char* type) {
    size_t count = 0;
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + (size_t(uint8_t(png[at])) << 24 | uint8_t(png[at + 1]) << 16 |
                                                           uint8_t(png[at + 2]) << 8 | uint8_t(png[at + 3])))
        count += png.compare(at + 4, 4, type) == 0;
    return count;
}

TEST(PngFile, ReadsBackAsThePixelsWritten) {
    Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(17 * i), uint8_t(255 - 13 * i), uint8_t(i * i)};
    const struct {
        const char* name;
        int width, height, colours, depth;
        bool several_chunks;
    } cases[] = {
        {"one pixel", 1, 1, 1, 1, false},
        {"one row of two colours", 640, 1, 2, 1, false},
        {"one column of four colours", 1, 480, 4, 2, false},
        {"640 x 480 in three colours", 640, 480, 3, 2, true},
        {"an odd width in five colours", 641, 13, 5, 4, false},
        {"a small picture in all sixteen", 37, 29, 16, 4, false},
        {"noise in all sixteen", 1000, 700, 16, 4, true},
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The colours used are spread over the palette, so that the file's
        // palette is not simply the first entries.
        std::vector<uint8_t> pixels(size_t(c.width) * c.height);
        for (uint8_t& p : pixels) {
            seed = seed * 1103515245 + 12345;
            p = uint8_t((seed >> 16) % unsigned(c.colours) * 5 % 16);
        }
        const std::string png = written(pixels, c.width, c.height, palette);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png[24], c.depth) << "bit depth";
        EXPECT_EQ(chunks_named(png, "IDAT") > 1, c.several_chunks);
        EXPECT_EQ(chunks_named(png, "IEND"), 1u);
        RgbImage image;
        ASSERT_TRUE(decode_rgb_png(png, image));
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        size_t wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgb& expected = palette[pixels[size_t(y) * c.width + x]];
                const uint8_t* got = image.at(x, y);
                wrong += got[0] != expected.r || got[1] != expected.g || got[2] != expected.b;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
