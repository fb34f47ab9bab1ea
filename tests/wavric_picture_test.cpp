// The wave picture as wavric-snapshot writes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/picture.h"

namespace {

constexpr int kGrey = 7, kDark = 8, kWhite = 15;

struct Point {
    int x, y;
};

// Screen points of both traces after each step, worked out the way the
// picture must be made: single-precision stores, double products and sums.
struct Traces {
    std::vector<Point> cosine, sine;
};

Traces expected_traces() {
    Traces t;
    float cx = 0.0f, sx = 0.0f;
    for (int theta = 0; theta < 1440; ++theta) {
        float ang = float(theta * 3.141592653589793 / double(180.0f));
        float c = float(std::cos(double(ang)));
        float s = float(std::sin(double(ang)));
        cx = float(double(cx) + 0.42);
        sx = float(double(sx) + 0.42);
        t.cosine.push_back({int(21 + double(cx)), 373 - int(100 * double(c))});
        t.sine.push_back({int(21 + double(sx)), 133 - int(100 * double(s))});
    }
    return t;
}

// One run of the snapshot program serves every test.
class WavricPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shot = new Snapshot(take_snapshot("wavric")); }
    static void TearDownTestSuite() { delete shot; }
    void SetUp() override {
        ASSERT_EQ(shot->picture.width * shot->picture.height, 640 * 480) << "no picture; status " << shot->status;
    }
    static int at(int x, int y) { return shot->picture.at(x, y); }
    static Snapshot* shot;
};

Snapshot* WavricPicture::shot;

TEST_F(WavricPicture, IsA640By480PictureInThePaletteWrittenWithStatusZero) {
    EXPECT_EQ(shot->status, 0);
    ASSERT_EQ(shot->picture.width, 640);
    ASSERT_EQ(shot->picture.height, 480);
    for (int c : shot->picture.colour) ASSERT_TRUE(c == kGrey || c == kDark || c == kWhite) << c;
}

TEST_F(WavricPicture, PanelsAndStripsAreBevelledAndNothingTouchesTheGaps) {
    for (int x = 0; x < 640; ++x) {
        EXPECT_EQ(at(x, 0), kGrey);
        EXPECT_EQ(at(x, 240), kGrey);
    }
    for (int y = 0; y < 480; ++y) EXPECT_EQ(at(0, y), kGrey);
    for (int top : {0, 240}) {
        // Sunken panel: dark top and left, white bottom and right.
        for (int x = 1; x <= 639; ++x) {
            EXPECT_EQ(at(x, top + 1), kDark) << x;
            EXPECT_EQ(at(x, top + 239), kWhite) << x;
        }
        for (int y = top + 2; y < top + 239; ++y) {
            EXPECT_EQ(at(1, y), kDark);
            EXPECT_EQ(at(639, y), kWhite);
        }
        // Raised strip: white top and left, dark bottom and right.
        for (int x = 2; x <= 638; ++x) {
            EXPECT_EQ(at(x, top + 2), kWhite) << x;
            EXPECT_EQ(at(x, top + 25), kDark) << x;
        }
        for (int y = top + 3; y < top + 25; ++y) {
            EXPECT_EQ(at(2, y), kWhite);
            EXPECT_EQ(at(638, y), kDark);
        }
        EXPECT_EQ(at(638, top + 2), kWhite);
        EXPECT_EQ(at(2, top + 25), kDark);
        // Row 26 separates strip and plot.
        for (int x = 2; x <= 638; ++x) EXPECT_EQ(at(x, top + 26), kGrey) << x;
    }
}

TEST_F(WavricPicture, TitlesAreEngravedInsideTheirStripsClearOfTheBevels) {
    for (int top : {0, 240}) {
        int dark = 0, white = 0;
        for (int y = top + 3; y <= top + 24; ++y)
            for (int x = 3; x <= 637; ++x) {
                dark += at(x, y) == kDark;
                white += at(x, y) == kWhite;
                bool at_edge = y == top + 3 || y == top + 24 || x == 3 || x == 637;
                if (at_edge) {
                    EXPECT_EQ(at(x, y), kGrey) << x << "," << y;
                }
            }
        EXPECT_GT(dark, 100);
        EXPECT_GT(white, 100);
    }
}

TEST_F(WavricPicture, AxesAreEngravedWhereNoTraceCrossesThem) {
    for (int origin : {133, 373}) {
        // The white lines are drawn after the dark ones and cross them.
        for (int y = origin - 106; y <= origin + 104; ++y) {
            EXPECT_EQ(at(20, y), y == origin ? kWhite : kDark) << y;
            EXPECT_EQ(at(21, y), kWhite) << y;
        }
        for (int x : {10, 15, 19, 627, 628, 630}) {
            EXPECT_EQ(at(x, origin - 1), kDark) << x;
            EXPECT_EQ(at(x, origin), kWhite) << x;
        }
        EXPECT_EQ(at(9, origin), kGrey);
        EXPECT_EQ(at(631, origin), kGrey);
    }
}

TEST_F(WavricPicture, EveryVertexOfBothTracesIsWhiteWithItsDarkShadow) {
    Traces t = expected_traces();
    for (const std::vector<Point>* trace : {&t.cosine, &t.sine}) {
        const std::vector<Point>& p = *trace;
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(at(p[i].x, p[i].y), kWhite) << "step " << i;
            // The shadow shows unless a later white segment runs over it;
            // segments span at most one column, so their boxes tell.
            const int sx = p[i].x + 1, sy = p[i].y + 1;
            bool covered = false;
            for (size_t j = i + 1; j < p.size() && p[j - 1].x <= sx; ++j)
                covered |= p[j].x >= sx && std::min(p[j - 1].y, p[j].y) <= sy && std::max(p[j - 1].y, p[j].y) >= sy;
            if (!covered) {
                EXPECT_EQ(at(sx, sy), kDark) << "step " << i;
            }
        }
    }
}

// The picture itself, not worked out again: the ends of the segments drawn
// at these steps, as the stores round them. Single-precision rounding
// decides 60 (cy 49, not 50), 99 (x stays 62), 210 (sy -49) and the last x;
// wider arithmetic draws those ends elsewhere.
TEST_F(WavricPicture, TracesHitThePointsTheirStoresDecide) {
    struct Step {
        int theta;
        Point cosine_end, sine_end;
    };
    const Step steps[] = {
        {0, {21, 273}, {21, 133}},      {1, {21, 274}, {21, 132}},   {2, {22, 274}, {22, 130}},
        {60, {46, 324}, {46, 47}},      {90, {59, 373}, {59, 33}},   {99, {62, 388}, {62, 35}},
        {100, {63, 390}, {63, 35}},     {180, {97, 473}, {97, 133}}, {210, {109, 459}, {109, 182}},
        {1439, {625, 274}, {625, 134}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.theta);
        EXPECT_EQ(at(s.cosine_end.x, s.cosine_end.y), kWhite);
        EXPECT_EQ(at(s.sine_end.x, s.sine_end.y), kWhite);
    }
    // Segments whose in-between pixels are fixed by their ends.
    for (int y = 322; y <= 324; ++y) EXPECT_EQ(at(46, y), kWhite) << y;   // step 60
    for (int y = 386; y <= 388; ++y) EXPECT_EQ(at(62, y), kWhite) << y;   // step 99
    for (int y = 181; y <= 182; ++y) EXPECT_EQ(at(109, y), kWhite) << y;  // step 210
    for (int y = 134; y <= 136; ++y) EXPECT_EQ(at(625, y), kWhite) << y;  // step 1439
    EXPECT_EQ(at(22, 134), kDark);                                        // step 0's sine shadow
    // Step 0's cosine shadow lies on step 2's white segment, drawn later.
    EXPECT_EQ(at(22, 274), kWhite);
}

TEST_F(WavricPicture, TracesStayInTheirBands) {
    for (int y = 27; y <= 477; ++y) {
        if (y == 132 || y == 133 || y == 372 || y == 373 || (y > 237 && y < 267)) continue;
        bool upper = y < 240;
        for (int x = 22; x <= 638; ++x) {
            int c = at(x, y);
            if (c == kWhite) {
                EXPECT_LE(x, 625);
                EXPECT_TRUE(upper ? (y >= 33 && y <= 233) : (y >= 273 && y <= 473)) << x << "," << y;
            }
            if (c == kDark) {
                EXPECT_LE(x, 626);
                EXPECT_TRUE(upper ? (y >= 34 && y <= 234) : (y >= 274 && y <= 474)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(at(626, 135), kDark);  // the last shadow ends one to the right
}

}  // namespace
