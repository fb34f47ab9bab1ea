// The sixel and kitty encoders: a small picture and its exact bytes, and a
// larger one's kitty chunks.
#include "platform/display/terminal_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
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

TEST(TerminalImages, ScaledUpByNearestPixel) {
    std::vector<uint8_t> picture(size_t(display::kWidth) * display::kHeight, 0);
    picture[0] = 3;
    picture[size_t(display::kWidth) * display::kHeight - 1] = 0x1f;  // masked to 15
    const std::vector<uint8_t> twice = terminal_images::scaled(picture.data(), 1280, 960, palette().data());
    EXPECT_EQ(twice[1], 3);
    EXPECT_EQ(twice[1280 + 1], 3);
    EXPECT_EQ(twice[2], 0);
    EXPECT_EQ(twice.back(), 15);
}

// One-pixel lines on a grey background: white across, black down, and a
// red trace, one 8-connected path, away from them. Scaled down to any
// size, each line is still there in its colour along its whole length, and
// the trace still one unbroken path.
TEST(TerminalImages, ScaledDownLosesNoLine) {
    constexpr int kW = display::kWidth, kH = display::kHeight;
    constexpr uint8_t kGrey = 2, kWhite = 15, kBlack = 0, kRed = 1;
    std::vector<Rgb> colours = palette();
    colours[kGrey] = {170, 170, 170};
    std::vector<uint8_t> picture(size_t(kW) * kH, kGrey);
    auto at = [&](int x, int y) -> uint8_t& { return picture[size_t(y) * kW + size_t(x)]; };
    const int across[] = {2, 60, 121, 180, 241, 265}, down[] = {21, 90};
    for (int y : across)
        for (int x = 120; x < 620; ++x) at(x, y) = kWhite;
    for (int x : down)
        for (int y = 0; y < kH; ++y) at(x, y) = kBlack;
    int last = -1;
    for (int x = 120; x < 620; ++x) {
        const int y = 380 + int(std::lround(70 * std::sin((x - 120) / 40.0)));
        for (int v = last < 0 ? y : std::min(y, last + 1); v <= std::max(y, last < 0 ? y : last - 1); ++v)
            at(x, v) = kRed;
        last = y;
    }
    const struct {
        int width, height;
    } sizes[] = {{639, 479}, {500, 375}, {398, 299}, {320, 240}, {213, 160}, {100, 75}, {60, 45}};
    for (const auto size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const int w = size.width, h = size.height;
        const std::vector<uint8_t> out = terminal_images::scaled(picture.data(), w, h, colours.data());
        auto shown = [&](int x, int y) { return out[size_t(y) * size_t(w) + size_t(x)]; };
        // The output row or column whose part of the picture holds pixel i.
        auto holder = [](int i, int pixels, int size) {
            int k = int(long(i) * size / pixels);
            while (k + 1 < size && long(k + 1) * pixels / size <= i) ++k;
            while (k > 0 && long(k) * pixels / size > i) --k;
            return k;
        };
        for (int y : across) {
            const int row = holder(y, kH, h);
            int lit = 0, all = 0;
            for (int x = holder(120, kW, w); x <= holder(619, kW, w); ++x, ++all) lit += shown(x, row) == kWhite;
            EXPECT_EQ(lit, all) << "row " << y;
        }
        for (int x : down) {
            const int column = holder(x, kW, w);
            int lit = 0;
            for (int y = 0; y < h; ++y) lit += shown(column, y) == kBlack;
            EXPECT_EQ(lit, h) << "column " << x;
        }
        // The trace: every column across it holds some of it, and its
        // pixels are one 8-connected path.
        std::vector<int> label(out.size(), 0);
        int paths = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (shown(x, y) != kRed || label[size_t(y) * size_t(w) + size_t(x)]) continue;
                ++paths;
                std::vector<std::pair<int, int>> todo = {{x, y}};
                label[size_t(y) * size_t(w) + size_t(x)] = paths;
                while (!todo.empty()) {
                    const auto [u, v] = todo.back();
                    todo.pop_back();
                    for (int dv = -1; dv <= 1; ++dv)
                        for (int du = -1; du <= 1; ++du) {
                            const int nu = u + du, nv = v + dv;
                            if (nu < 0 || nv < 0 || nu >= w || nv >= h) continue;
                            int& l = label[size_t(nv) * size_t(w) + size_t(nu)];
                            if (shown(nu, nv) == kRed && !l) l = paths, todo.push_back({nu, nv});
                        }
                }
            }
        EXPECT_EQ(paths, 1);
        for (int x = holder(120, kW, w); x <= holder(619, kW, w); ++x) {
            bool any = false;
            for (int y = 0; y < h; ++y) any = any || shown(x, y) == kRed;
            EXPECT_TRUE(any) << "trace column " << x;
        }
    }
}

}  // namespace
