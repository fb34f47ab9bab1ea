// The rose picture as petalix-snapshot writes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/picture.h"

namespace {

// These are places in the kPalette table of tests/picture.cpp, where they hold 0xAAAAAA, 0x555555
// and 0xFFFFFF; at() returns such numbers, not RGB values.
constexpr int kGrey = 7, kDark = 8, kWhite = 15;

struct Point {
    int x, y;
};

// Screen points of the curve after each step, with the single-precision
// stores the picture must keep.
std::vector<Point> expected_curve() {
    std::vector<Point> curve;
    for (int theta = 0; theta <= 360; ++theta) {
        // The angle is rounded to float here and widened again below, so the cosines and the sine
        // all start from the rounded value.
        float ang = float(theta * 3.141592653589793 / double(180.0f));
        float func = float(std::cos(2.0 * double(ang)));
        float c = float(double(func) * std::cos(double(ang)));
        float s = float(double(func) * std::sin(double(ang)));
        // int() drops the fraction towards zero before the centre (320, 250) is applied, so
        // negative offsets shrink too: at theta 46, 120 c is about -2.91, which gives x 318, where
        // rounding down would give 317. The y offset is subtracted because screen rows grow
        // downwards.
        curve.push_back({320 + int(120.0 * double(c)), 250 - int(120.0 * double(s))});
    }
    return curve;
}

// One run of the snapshot program serves every test.
class PetalixPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shot = new Snapshot(take_snapshot("petalix")); }
    static void TearDownTestSuite() { delete shot; }
    void SetUp() override {
        // A fatal failure here skips the test body, so a failed run reports its status instead of
        // a flood of wrong pixels. The product alone would also accept 480 by 640; the first test
        // checks each side.
        ASSERT_EQ(shot->picture.width * shot->picture.height, 640 * 480) << "no picture; status " << shot->status;
    }
    static int at(int x, int y) { return shot->picture.at(x, y); }
    static Snapshot* shot;
};

Snapshot* PetalixPicture::shot;

TEST_F(PetalixPicture, IsA640By480PictureWrittenWithStatusZero) {
    EXPECT_EQ(shot->status, 0);
    ASSERT_EQ(shot->picture.width, 640);
    ASSERT_EQ(shot->picture.height, 480);
}

TEST_F(PetalixPicture, NothingIsDrawnOutsideTheFrame) {
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < 100 || x > 540 || y < 100 || y > 380) {
                ASSERT_EQ(at(x, y), kGrey) << x << "," << y;
            }
}

TEST_F(PetalixPicture, FrameStripAndRingSurroundTheWhiteArea) {
    // Sunken frame.
    for (int x = 100; x <= 540; ++x) {
        // Dark above and left with white below and right looks sunken; the raised strip swaps
        // them. The horizontal edges own the corners, so the side loops leave out rows 100 and
        // 380: (540, 100) is dark and (100, 380) white.
        EXPECT_EQ(at(x, 100), kDark);
        EXPECT_EQ(at(x, 380), kWhite);
    }
    for (int y = 101; y < 380; ++y) {
        EXPECT_EQ(at(100, y), kDark);
        EXPECT_EQ(at(540, y), kWhite);
    }
    // Raised strip.
    for (int x = 101; x <= 539; ++x) {
        EXPECT_EQ(at(x, 101), kWhite);
        EXPECT_EQ(at(x, 125), kDark);
    }
    for (int y = 102; y < 125; ++y) {
        EXPECT_EQ(at(101, y), kWhite);
        EXPECT_EQ(at(539, y), kDark);
    }
    // The light grey ring between the white area and the frame and strip.
    for (int x = 101; x <= 539; ++x) {
        EXPECT_EQ(at(x, 126), kGrey) << x;
        EXPECT_EQ(at(x, 379), kGrey) << x;
    }
    for (int y = 126; y <= 379; ++y) {
        EXPECT_EQ(at(101, y), kGrey) << y;
        EXPECT_EQ(at(539, y), kGrey) << y;
    }
    // The white area holds only white and the dark curve.
    for (int y = 127; y <= 378; ++y)
        for (int x = 102; x <= 538; ++x) ASSERT_TRUE(at(x, y) == kWhite || at(x, y) == kDark) << x << "," << y;
    // The loop above would accept an area that is dark all over, so two opposite corners must be
    // white.
    EXPECT_EQ(at(102, 127), kWhite);
    EXPECT_EQ(at(538, 378), kWhite);
}

TEST_F(PetalixPicture, TitleIsEngravedInsideItsStripClearOfTheBevels) {
    int dark = 0, white = 0;
    for (int y = 102; y <= 124; ++y)
        for (int x = 102; x <= 538; ++x) {
            dark += at(x, y) == kDark;
            white += at(x, y) == kWhite;
            if (y == 102 || y == 124 || x == 102 || x == 538) {
                EXPECT_EQ(at(x, y), kGrey) << x << "," << y;
            }
        }
    // Engraving needs both colours. The lower bounds catch a missing title or one drawn in a
    // single colour, without fixing the shapes of the letters.
    EXPECT_GT(dark, 200);
    EXPECT_GT(white, 200);
}

TEST_F(PetalixPicture, CurvePassesThroughThePointsItsStoresDecide) {
    std::vector<Point> curve = expected_curve();
    struct Step {
        int theta;
        Point end;
    };
    // Step 36 shows whether the stores are kept: 120 c is 29.9999982, so x
    // is 29; without them the point is (350, 229).
    const Step steps[] = {{0, {440, 250}},   {1, {439, 248}},   {18, {412, 220}},  {36, {349, 229}},
                          {45, {320, 250}},  {46, {318, 253}},  {72, {290, 342}},  {90, {320, 370}},
                          {126, {341, 280}}, {135, {320, 250}}, {180, {200, 250}}, {225, {320, 250}},
                          {270, {320, 130}}, {315, {320, 250}}, {360, {440, 250}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.theta);
        // The computed points are held against fixed ones before the picture is, so a slip in
        // expected_curve() shows up as such. The angle serves as index because the curve has one
        // point per degree, from 0.
        EXPECT_EQ(curve[s.theta].x, s.end.x);
        EXPECT_EQ(curve[s.theta].y, s.end.y);
    }
    for (size_t i = 0; i < curve.size(); ++i) EXPECT_EQ(at(curve[i].x, curve[i].y), kDark) << "step " << i;
    EXPECT_EQ(at(350, 229), kWhite) << "the point the unrounded arithmetic would reach";
}

TEST_F(PetalixPicture, CurveStaysWithinItsPetalTips) {
    for (int y = 127; y <= 378; ++y)
        for (int x = 102; x <= 538; ++x)
            if (at(x, y) == kDark) {
                EXPECT_GE(x, 200);
                EXPECT_LE(x, 440);
                EXPECT_GE(y, 130);
                EXPECT_LE(y, 370);
            }
    // The loop also passes when no curve is drawn, so the tips at 0, 90, 180 and 270 degrees must
    // be dark. At 90, cos 180 is -1 and sin 90 is 1, so y is 250 + 120 = 370.
    EXPECT_EQ(at(440, 250), kDark);
    EXPECT_EQ(at(320, 370), kDark);
    EXPECT_EQ(at(200, 250), kDark);
    EXPECT_EQ(at(320, 130), kDark);
}

}  // namespace
