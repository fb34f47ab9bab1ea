// Without a usable TRIP.CHR the programs still draw, with their titles in
// the built-in font, centred where they were meant to be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "tests/picture.h"
#include "tests/temp_dir.h"
#include "tests/titles.h"

namespace {

// The parameter is a program's name; it picks both the snapshot binary to run and the rows of
// kTitles to look at.
class FontFallback : public ::testing::TestWithParam<const char*> {};

TEST_P(FontFallback, TitlesAreCentredBitmapText) {
    const std::string program = GetParam();
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    // The empty entry leaves TRIP.CHR out altogether; the other copies only its first 100 bytes.
    for (const char* font : {"", "truncated"}) {
        SCOPED_TRACE(*font ? font : "missing");
        TempDir dir("fallback");
        ASSERT_TRUE(dir.made());
        std::string setup = "cp EGAVGA.BGI '" + dir.path + "'";
        if (*font) setup += " && head -c 100 TRIP.CHR > '" + dir.path + "/TRIP.CHR'";
        ASSERT_EQ(std::system(setup.c_str()), 0);
        // The command changes directory before it starts the program, so the program needs its
        // absolute path, and a TRIP.CHR in the starting directory is out of its reach.
        RunResult r = run("cd '" + dir.path + "' && " + here + "/" + program + "-snapshot 2>/dev/null");
        ASSERT_EQ(r.status, 0);
        Picture p = decode_png(r.out);
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 480);

        for (const Title& t : kTitles) {
            if (t.program != program) continue;
            SCOPED_TRACE(t.text);
            // The extremes start inverted, so left stays above right when no dark pixel is found.
            int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
            // The search starts one pixel inside the title's area, so that dark pixels on its
            // border don't count as ink.
            for (int y = t.top + 1; y < t.bottom; ++y)
                for (int x = t.left + 1; x < t.right; ++x)
                    if (p.at(x, y) == 8) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            ASSERT_LE(left, right) << "a dark title is drawn";
            // 8 x 8 cells, centred on the anchor.
            const int length = int(std::strlen(t.text));
            // A title of 10 characters is 80 pixels wide and may cover t.x - 40 to t.x + 39.
            EXPECT_GE(left, t.x - 4 * length);
            EXPECT_LT(right, t.x + 4 * length);
            // Blank columns within the first and last cells can move the middle of the ink off the
            // anchor, hence the tolerance.
            EXPECT_NEAR((left + right) / 2.0, t.x, 4);
            EXPECT_GE(top, t.y - 4);
            EXPECT_LE(bottom, t.y + 3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, FontFallback, ::testing::Values("wavric", "petalix"));

}  // namespace
