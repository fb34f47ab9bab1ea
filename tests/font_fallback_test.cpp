// Without a usable TRIP.CHR the programs still draw, with their titles in
// the built-in font, centred where they were meant to be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "tests/picture.h"

namespace {

struct Title {
    const char* program;
    int anchor_x, anchor_y;  // where the dark text is centred
    int length;              // characters
    int strip_top, strip_bottom;
};

class FontFallback : public ::testing::TestWithParam<Title> {};

TEST_P(FontFallback, TitlesAreCentredBitmapText) {
    const Title t = GetParam();
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    for (const char* font : {"", "truncated"}) {
        SCOPED_TRACE(*font ? font : "missing");
        std::string dir = std::string("/tmp/fallback-") + t.program + (*font ? "-bad" : "-none");
        std::string setup = "rm -rf " + dir + " && mkdir " + dir + " && cp EGAVGA.BGI " + dir;
        if (*font) setup += " && head -c 100 TRIP.CHR > " + dir + "/TRIP.CHR";
        ASSERT_EQ(std::system(setup.c_str()), 0);
        RunResult r = run("cd " + dir + " && " + here + "/" + t.program + "-snapshot 2>/dev/null");
        std::system(("rm -rf " + dir).c_str());
        ASSERT_EQ(r.status, 0);
        Picture p = decode_png(r.out);
        ASSERT_EQ(p.width, 640);

        int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
        for (int y = t.strip_top + 1; y < t.strip_bottom; ++y)
            for (int x = 110; x < 530; ++x)
                if (p.at(x, y) == 8) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LE(left, right) << "a dark title is drawn";
        // 8 x 8 cells, centred on the anchor.
        EXPECT_GE(left, t.anchor_x - 4 * t.length);
        EXPECT_LT(right, t.anchor_x + 4 * t.length);
        EXPECT_NEAR((left + right) / 2.0, t.anchor_x, 4);
        EXPECT_GE(top, t.anchor_y - 4);
        EXPECT_LE(bottom, t.anchor_y + 3);
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, FontFallback,
                         ::testing::Values(Title{"wavric", 320, 10, 9, 2, 25},
                                           Title{"petalix", 320, 108, 27, 101, 125}));

}  // namespace
