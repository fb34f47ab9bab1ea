#include "platform/display/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/display/display.h"

namespace {

using display::kHeight;
using display::kWidth;

struct Case {
    int width, height;
    fit::Area expected;
};

TEST(Fit, PlacesThePictureInsideAnyTarget) {
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1920, 1080, {320, 60, 1280, 960}},  // scale 2, not 2.25
        {1280, 2000, {0, 520, 1280, 960}},
        {639, 479, {0, 0, 638, 479}},       // smaller: the picture's shape
        {641, 479, {1, 0, 638, 479}},
        {400, 300, {0, 0, 400, 300}},
        {1, 1, {0, 0, 1, 1}},
        {5000, 1, {2499, 0, 1, 1}},
        {1, 5000, {0, 2499, 1, 1}},
        {0, 480, {0, 0, 0, 0}},
        {-5, 100, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const fit::Area a = fit::place(c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(a.left, c.expected.left);
        EXPECT_EQ(a.top, c.expected.top);
        EXPECT_EQ(a.width, c.expected.width);
        EXPECT_EQ(a.height, c.expected.height);
    }
}

// The picture painted into a target with a guard band around it: nothing
// outside width x height changes, the letterbox is black, the picture's
// corners land where the fit says.
TEST(Fit, PaintsOnlyInsideTheTarget) {
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight, 1);
    picture[0] = 2;                                   // top left
    picture[size_t(kWidth) * kHeight - 1] = 3;        // bottom right
    const uint32_t colours[16] = {0, 0x111111, 0x222222, 0x333333};
    const uint32_t black = 0xff000000u, guard = 0xdeadbeefu;
    for (const auto& size : {std::pair{1, 1}, {639, 479}, {5000, 1}, {1, 7}, {1300, 1000}, {641, 481}}) {
        const int width = size.first, height = size.second;
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const int stride_pixels = width + 3;  // a pitch wider than the row
        std::vector<uint32_t> target(size_t(stride_pixels) * (height + 2), guard);
        uint8_t* first = reinterpret_cast<uint8_t*>(target.data() + stride_pixels);  // row 0 after a guard row
        const fit::Area at = fit::place(width, height);
        fit::paint(first, size_t(stride_pixels) * 4, width, height, at, picture.data(), colours, &black);
        for (int y = -1; y <= height; ++y)
            for (int x = 0; x < stride_pixels; ++x) {
                const uint32_t p = target[size_t(y + 1) * stride_pixels + x];
                const bool inside = y >= 0 && y < height && x < width;
                if (!inside) {
                    ASSERT_EQ(p, guard) << "written outside at " << x << "," << y;
                } else if (x < at.left || x >= at.left + at.width || y < at.top || y >= at.top + at.height) {
                    ASSERT_EQ(p, black) << x << "," << y;
                }
            }
        auto pixel = [&](int x, int y) { return target[size_t(y + 1) * stride_pixels + x]; };
        // A picture of one pixel shows its middle; larger ones keep the corners.
        if (at.width > 1 && at.height > 1) {
            EXPECT_EQ(pixel(at.left, at.top), colours[2]);
            EXPECT_EQ(pixel(at.left + at.width - 1, at.top + at.height - 1), colours[3]);
        }
    }
}

// Clipping holds even for a place that does not fit the target.
TEST(Fit, ClipsAPlaceLargerThanTheTarget) {
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight, 1);
    const uint32_t colours[16] = {0, 7};
    std::vector<uint32_t> target(10 * 10 + 1, 9);
    fit::paint(reinterpret_cast<uint8_t*>(target.data()), 40, 10, 10, {-100, -100, 1280, 960}, picture.data(),
               colours, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(target[size_t(i)], 7u);
    EXPECT_EQ(target[100], 9u);
}

// A window's picture is painted a band of rows at a time, each band a
// target of its own with the place moved up; 16-bit pixels for a 16-bit
// screen. Every way gives the same pixels as the whole painted at once.
TEST(Fit, BandsAndSixteenBitPixelsPaintTheSamePicture) {
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i * 7 + i / kWidth * 3) % 16);
    uint32_t colours[16];
    uint16_t colours16[16];
    for (int i = 0; i < 16; ++i) {
        colours[i] = uint32_t(0x10305 * (i + 1));
        colours16[i] = uint16_t(colours[i]);
    }
    for (const auto& size : {std::pair{1280, 960}, {333, 250}, {641, 1}, {1, 1}}) {
        const int width = size.first, height = size.second;
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const fit::Area at = fit::place(width, height);
        std::vector<uint32_t> whole(size_t(width) * height);
        fit::paint(reinterpret_cast<uint8_t*>(whole.data()), size_t(width) * 4, width, height, at, picture.data(),
                   colours, nullptr);
        for (int rows : {1, 7, 64}) {
            std::vector<uint32_t> band(size_t(width) * rows);
            const size_t stride16 = (size_t(width) * 2 + 3) / 4 * 4;  // an odd width's row padded to 4 bytes
            std::vector<uint16_t> band16(stride16 / 2 * rows);
            for (int top = 0; top < height; top += rows) {
                const int count = std::min(rows, height - top);
                const fit::Area in_band = {at.left, at.top - top, at.width, at.height};
                std::fill(band.begin(), band.end(), 0);  // rows outside the picture are left alone
                std::fill(band16.begin(), band16.end(), 0);
                fit::paint(reinterpret_cast<uint8_t*>(band.data()), size_t(width) * 4, width, count, in_band,
                           picture.data(), colours, nullptr);
                fit::paint(reinterpret_cast<uint8_t*>(band16.data()), stride16, width, count, in_band, picture.data(),
                           colours16, nullptr);
                for (int y = 0; y < count; ++y)
                    for (int x = 0; x < width; ++x) {
                        const uint32_t expected = whole[size_t(top + y) * width + x];
                        ASSERT_EQ(band[size_t(y) * width + x], expected) << x << "," << top + y;
                        const auto* row16 = reinterpret_cast<const uint16_t*>(
                            reinterpret_cast<const uint8_t*>(band16.data()) + stride16 * size_t(y));
                        ASSERT_EQ(row16[x], uint16_t(expected)) << x << "," << top + y;
                    }
            }
        }
    }
}

}  // namespace
