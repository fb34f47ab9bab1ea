// The sixel and kitty encoders: a small picture and its exact bytes, and a
// larger one's kitty chunks.
#include "platform/display/terminal_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/display.h"

namespace {

// Colours 0, 1, 2 and 15; the rest never used.
std::vector<Rgb> palette() {
    std::vector<Rgb> colours(display::kColours, Rgb{9, 9, 9});
    colours[0] = {0, 0, 0};
    colours[1] = {255, 0, 0};
    colours[2] = {0, 128, 255};
    colours[15] = {255, 255, 255};
    return colours;
}

// 5 x 7: a white background, a red diagonal, a blue last column, black
// in the last row but its first pixel (a band of one row).
std::vector<uint8_t> small_picture() {
    std::vector<uint8_t> pixels(5 * 7, 15);
    for (int i = 0; i < 5; ++i) pixels[size_t(i * 5 + i)] = 1;
    for (int y = 0; y < 7; ++y) pixels[size_t(y * 5 + 4)] = 2;
    for (int x = 1; x < 5; ++x) pixels[size_t(6 * 5 + x)] = 0;
    return pixels;
}

TEST(TerminalImages, SixelExactBytes) {
    const std::vector<uint8_t> pixels = small_picture();
    const std::string expected =
        "\x1bP0;1;0q\"1;1;5;7"
        "#0;2;0;0;0#1;2;100;0;0#2;2;0;50;100#15;2;100;100;100"
        // Band 1, rows 0-5: white across, then red's and blue's columns
        // (red's last, under blue, left out).
        "#15!5~$#1@ACG$#2!4?~"
        // Band 2, row 6: black the commonest, white over it.
        "-#0!5@$#15@"
        "\x1b\\";
    EXPECT_EQ(terminal_images::sixel(pixels.data(), 5, 7, palette().data()), expected);
}

TEST(TerminalImages, KittyExactBytes) {
    const std::vector<uint8_t> pixels = small_picture();
    const std::string png = terminal_images::kitty(pixels.data(), 5, 7, palette().data());
    const std::string expected =
        "\x1b_Ga=T,f=100,C=1,q=2,m=0;"
        // A 2-bit palette PNG of the four colours used.
        "iVBORw0KGgoAAAANSUhEUgAAAAUAAAAHAgMAAAC9yW99AAAADFBMVEUAAAD/AAAAgP////8T+6usAAAAHUlEQVRYCWOqb2BKYGCSYG"
        "BiY2BiYmBiYGA62AAAHi0Cz1R7gYkAAAAASUVORK5CYII="
        "\x1b\\";
    EXPECT_EQ(png, expected);
}

// A picture too big for one chunk: each chunk at most 4096 base64 bytes,
// all but the last marked as followed by more, the first alone saying
// what it is; together, a PNG of the picture.
TEST(TerminalImages, KittyChunks) {
    std::vector<uint8_t> pixels(size_t(display::kWidth) * display::kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + i / 640 * 3) % 16);
    const std::vector<Rgb> colours(display::kColours, Rgb{1, 2, 3});
    const std::string bytes = terminal_images::kitty(pixels.data(), display::kWidth, display::kHeight, colours.data());
    std::string payload;
    size_t at = 0;
    int chunks = 0;
    while (at < bytes.size()) {
        const std::string head = chunks == 0 ? "\x1b_Ga=T,f=100,C=1,q=2," : "\x1b_G";
        ASSERT_EQ(bytes.compare(at, head.size(), head), 0) << "chunk " << chunks;
        at += head.size();
        const size_t end = bytes.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos);
        const std::string more = bytes.substr(at, 4);
        const std::string data = bytes.substr(at + 4, end - at - 4);
        EXPECT_LE(data.size(), 4096u);
        at = end + 2;
        EXPECT_EQ(more, at < bytes.size() ? "m=1;" : "m=0;") << "chunk " << chunks;
        payload += data;
        ++chunks;
    }
    EXPECT_GT(chunks, 2);
    EXPECT_EQ(payload.size() % 4, 0u);
    EXPECT_EQ(payload.compare(0, 8, "iVBORw0K"), 0) << "a PNG's signature";
}

TEST(TerminalImages, ScaledByNearestPixel) {
    std::vector<uint8_t> picture(size_t(display::kWidth) * display::kHeight, 0);
    picture[0] = 3;
    picture[size_t(display::kWidth) * 240 + 320] = 5;
    picture[size_t(display::kWidth) * display::kHeight - 1] = 0x1f;  // masked to 15
    const std::vector<uint8_t> half = terminal_images::scaled(picture.data(), 320, 240);
    EXPECT_EQ(half[0], 3);
    EXPECT_EQ(half[size_t(320) * 120 + 160], 5);
    EXPECT_EQ(half.back(), 0) << "(639, 479) is not a pixel of the half-size picture";
    const std::vector<uint8_t> twice = terminal_images::scaled(picture.data(), 1280, 960);
    EXPECT_EQ(twice[1], 3);
    EXPECT_EQ(twice[1280 + 1], 3);
    EXPECT_EQ(twice.back(), 15);
}

}  // namespace
