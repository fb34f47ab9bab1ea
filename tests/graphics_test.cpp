// The graphics layer as the programs use it: drawing state, lines, bars,
// text, the bevelled box, and what initgraph accepts as a driver file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drawing/driver_file.h"
#include "platform/drawing/framebuffer.h"
#include "platform/drawing/graphics.h"
#include "screenkit/buttonbox.h"
#include "tests/picture.h"
#include "tests/temp_dir.h"
#include "tests/titles.h"

namespace {

using framebuffer::kHeight;
using framebuffer::kWidth;

// Off the screen this gives 0, so tests may probe a neighbour such as x = -1 or x = 640 without a
// bounds check of their own.
int at(int x, int y) { return framebuffer::pixel(x, y); }

// Scans the whole screen, so comparing the result with an exact number also catches stray pixels
// far from the drawing under test.
int count(int colour) {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) n += at(x, y) == colour;
    return n;
}

// Inclusive bounds. They start inverted, so the first pixel found sets all four; if none is found,
// left stays greater than right, which is how callers recognise an empty result.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
};

Box ink(int colour) {
    Box b;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (at(x, y) == colour) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// Driver 9 and mode 2 are what the build's EGAVGA.BGI describes. A failure is not reported here:
// it shows at the next graphics operation.
void enter_graphics() {
    int16_t gd = 9, gm = 2;
    initgraph(&gd, &gm, "");
}

// Every test starts in graphics mode on a black screen with white drawing.
class Graphics : public ::testing::Test {
protected:
    // The drawing state is shared by all tests in the process, hence the full reset. setbkcolor
    // has to come before cleardevice, which fills the screen with the background colour current at
    // that moment.
    void SetUp() override {
        enter_graphics();
        setbkcolor(0);
        cleardevice();
        setcolor(15);
    }
};

struct LineCase {
    int x1, y1, x2, y2;
};

// Takes its SetUp from Graphics, so each line case starts on a cleared screen with colour 15.
class Lines : public Graphics, public ::testing::WithParamInterface<LineCase> {};

// The longer axis decides the number of pixels: (10,10) to (200,60) has max(190, 50) = 190 steps
// and so 191 pixels, and a line whose ends coincide has 0 steps and 1 pixel.
TEST_P(Lines, SetBothEndsOnePixelPerStepWhicheverEndComesFirst) {
    const LineCase l = GetParam();
    line(l.x1, l.y1, l.x2, l.y2);
    // A copy, because pixels() points at the live screen, which the cleardevice below overwrites.
    std::vector<uint8_t> forward(framebuffer::pixels(), framebuffer::pixels() + kWidth * kHeight);
    EXPECT_EQ(at(l.x1, l.y1), 15);
    EXPECT_EQ(at(l.x2, l.y2), 15);
    int steps = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
    EXPECT_EQ(count(15), steps + 1);
    // Connected: one pixel per step of the longer axis, each near the ideal line.
    bool x_major = std::abs(l.x2 - l.x1) >= std::abs(l.y2 - l.y1);
    // Looks at three pixels across the line, around the ideal point rounded down, so rounding
    // either way passes here. Step 1 of (10,10) to (200,60) is at y = 10.26, so rows 9 to 11 of
    // column 11 are examined.
    for (int i = 0; i <= steps; ++i) {
        // A single point has no steps; without the test this would divide 0 by 0.
        double t = steps ? double(i) / steps : 0;
        double ix = l.x1 + t * (l.x2 - l.x1), iy = l.y1 + t * (l.y2 - l.y1);
        int hits = 0;
        for (int d = -1; d <= 1; ++d)
            hits += x_major ? at(int(std::lround(ix)), int(std::floor(iy)) + d) == 15
                            : at(int(std::floor(ix)) + d, int(std::lround(iy))) == 15;
        EXPECT_GE(hits, 1) << "step " << i;
    }
    cleardevice();
    line(l.x2, l.y2, l.x1, l.y1);
    // Drawing from the other end must give the same screen byte for byte, so points halfway
    // between two pixels have to be settled the same way in both directions.
    EXPECT_EQ(0, std::memcmp(forward.data(), framebuffer::pixels(), forward.size()));
}

// A single point, both directions of horizontal and vertical lines, shallow, steep and diagonal
// ones. The last case passes exactly halfway between two pixels: at y = 131 its x is 21.5, so a
// line that rounded from whichever end came first would differ when reversed.
INSTANTIATE_TEST_SUITE_P(EveryDirection, Lines,
                         ::testing::Values(LineCase{100, 100, 100, 100}, LineCase{10, 20, 300, 20},
                                           LineCase{300, 20, 10, 20}, LineCase{50, 10, 50, 400},
                                           LineCase{50, 400, 50, 10}, LineCase{10, 10, 200, 60},
                                           LineCase{200, 60, 10, 10}, LineCase{10, 10, 60, 200},
                                           LineCase{60, 200, 10, 10}, LineCase{10, 200, 200, 150},
                                           LineCase{10, 200, 60, 10}, LineCase{100, 100, 200, 200},
                                           LineCase{200, 100, 100, 200}, LineCase{21, 132, 22, 130}));

// Clipping may cut a line short but must not change its rounding. This one enters the screen at
// (0,0), and at x = 1 the ideal y is 0.5, which has to become 1 just as it would without clipping.
TEST_F(Graphics, LinesClipAtTheScreenEdgeAndKeepTheirCourse) {
    line(-1000, -500, 2000, 1000);  // slope 1/2 through the whole screen
    for (int x = 0; x < kWidth; ++x) {
        double y = -500 + (x + 1000) * 0.5;
        if (y > kHeight - 1) break;
        EXPECT_EQ(at(x, int(std::lround(y))), 15) << "x " << x;
    }
    cleardevice();
    // Lines wholly outside, and end points at the limits of int, draw nothing
    // on screen and do not take forever.
    line(-10, -10, -1, 479);
    // One pixel beyond the right edge; the two lines after it lie one row above and one row below
    // the screen.
    line(640, 0, 1000, 479);
    line(0, -1, 639, -1);
    line(0, 480, 639, 480);
    // The ends are 2^32 - 1 apart, which an int can't hold, so the difference has to be taken in a
    // wider type.
    line(INT_MIN, INT_MIN, INT_MAX, INT_MIN);
    line(INT_MAX, INT_MAX, INT_MAX, INT_MIN);
    EXPECT_EQ(count(15), 0);
    // Some four billion steps long, with only the 640 on the screen to be drawn.
    line(INT_MIN, 240, INT_MAX, 240);
    EXPECT_EQ(count(15), kWidth);
    cleardevice();
    // The last column and row belong to the screen, so clipping must keep both extreme corners.
    line(639, 479, 639, 479);
    line(0, 0, 0, 0);
    EXPECT_EQ(at(639, 479), 15);
    EXPECT_EQ(at(0, 0), 15);
}

// The pixels of a line, from its definition: along the longer axis, the
// other coordinate of the ideal line rounded to nearest, halves away from
// zero, walked from the end with the smaller major coordinate.
std::vector<std::pair<int, int>> ideal_pixels(long long x1, long long y1, long long x2, long long y2) {
    // An exact diagonal counts as x-major; the swap below then makes the major coordinate run
    // upwards, so the divisor passed to round_div is positive.
    bool x_major = std::llabs(x2 - x1) >= std::llabs(y2 - y1);
    if (x_major ? x2 < x1 : y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Integer division drops the fraction towards zero, so negative values are rounded as their
    // mirror image: -1/2 gives -((2 + 2) / 4) = -1, and 1/3 gives (2 + 3) / 6 = 0. With ends near
    // the limits of int the product is about 2^63 and is then doubled, more than a long long
    // holds, hence the 128 bits.
    auto round_div = [](__int128 num, __int128 den) {
        return (long long)(num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den)));
    };
    std::vector<std::pair<int, int>> on_screen;
    // Only the walk is limited to the screen, to at most 640 steps. Offsets below are still
    // measured from the true end point, so the limit doesn't shift the line.
    long long from = x_major ? std::max(x1, 0LL) : std::max(y1, 0LL);
    long long to = x_major ? std::min(x2, (long long)kWidth - 1) : std::min(y2, (long long)kHeight - 1);
    for (long long m = from; m <= to; ++m) {
        long long x = x_major ? m : x1 + (y2 == y1 ? 0 : round_div((__int128)(m - y1) * (x2 - x1), y2 - y1));
        long long y = x_major ? y1 + (x2 == x1 ? 0 : round_div((__int128)(m - x1) * (y2 - y1), x2 - x1)) : m;
        // The other coordinate can still be off the screen, so the result may be empty for a line
        // that misses it.
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) on_screen.push_back({int(x), int(y)});
    }
    return on_screen;
}

// Each line is compared with ideal_pixels by erasure: every expected pixel must be set and is then
// blacked out, so whatever remains in colour 15 is a pixel too many, and a line that passes leaves
// the screen black for the next.
TEST_F(Graphics, LinesSetExactlyThePixelsOfTheRoundedIdealLine) {
    auto check = [&](int x1, int y1, int x2, int y2) {
        framebuffer::draw_line(x1, y1, x2, y2, 15);
        for (auto [x, y] : ideal_pixels(x1, y1, x2, y2)) {
            ASSERT_EQ(at(x, y), 15) << x1 << "," << y1 << " " << x2 << "," << y2 << " at " << x << "," << y;
            framebuffer::put_pixel(x, y, 0);
        }
        ASSERT_EQ(count(15), 0) << "extra pixels: " << x1 << "," << y1 << " " << x2 << "," << y2;
    };
    // Every short line, which most drawing is, in the middle and at the edges.
    for (auto [x1, y1] : {std::pair{320, 240}, {0, 0}, {639, 479}, {5, 474}})
        for (int dy = -9; dy <= 9; ++dy)
            for (int dx = -9; dx <= 9; ++dx) {
                // 19 x 19 end points around each of the four starts, the start itself included.
                // From the corners many of these lines leave the screen, which brings in clipping.
                check(x1, y1, x1 + dx, y1 + dy);
                // A failed ASSERT inside the lambda returns only from the lambda, so the loops
                // have to be left here.
                if (HasFatalFailure()) return;
            }

    // A fixed seed makes each run draw the same lines, so a line reported as failing can be drawn
    // again.
    uint64_t seed = 12345;
    auto next = [&seed](long long range) {
        // The low bits of such a generator repeat with short periods, so the upper ones are used.
        // For a range of 8 the remainder by 17 is 0 to 16, which becomes -8 to 8.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (long long)((seed >> 33) % uint64_t(2 * range + 1)) - range;
    };
    // Taken in turn. With 8 the ends stay near the middle, x from 312 to 328; with 700 they run
    // from -380 to 1020, so many lines cross an edge.
    const long long ranges[] = {8, 700, 5000, 1LL << 31};
    for (int i = 0; i < 20000; ++i) {
        long long range = ranges[i % 4];
        auto coordinate = [&](int centre) {
            return int(std::clamp<long long>(centre + next(range), INT_MIN, INT_MAX));
        };
        int x1 = coordinate(320), y1 = coordinate(240), x2 = coordinate(320), y2 = coordinate(240);
        framebuffer::draw_line(x1, y1, x2, y2, 15);
        for (auto [x, y] : ideal_pixels(x1, y1, x2, y2)) {
            ASSERT_EQ(at(x, y), 15) << x1 << "," << y1 << " " << x2 << "," << y2 << " at " << x << "," << y;
            framebuffer::put_pixel(x, y, 0);
        }
        // Any pixel set beyond the ideal ones is left over; look now and then.
        if (i % 100 == 99) {
            ASSERT_EQ(count(15), 0) << "extra pixels, up to line " << i;
        }
    }
}

TEST_F(Graphics, BarFillsBothCornersInTheFillColourAndClips) {
    setcolor(4);  // the drawing colour does not change the fill
    // Both corners belong to the bar: columns 10 to 30 are 21 and rows 20 to 25 are 6, hence 21 *
    // 6 below.
    bar(10, 20, 30, 25);
    EXPECT_EQ(at(10, 20), 15);
    EXPECT_EQ(at(30, 25), 15);
    EXPECT_EQ(at(9, 20), 0);
    EXPECT_EQ(at(31, 25), 0);
    EXPECT_EQ(at(10, 26), 0);
    EXPECT_EQ(count(15), 21 * 6);
    cleardevice();
    // Cut to columns 630 to 639 and rows 470 to 479, 100 pixels; the next bar has only the pixel
    // (0,0) on the screen.
    bar(630, 470, 100000, 100000);
    bar(-5, -5, 0, 0);
    EXPECT_EQ(count(15), 10 * 10 + 1);

    // Rows of every short width at every alignment, and long ones: exactly
    // the bar's pixels, nothing either side.
    for (int left = 0; left < 40; ++left)
        for (int width : {1, 2, 7, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 97, 437, kWidth - left}) {
            cleardevice();
            // Two rows high, and no bar passes column 639, so no clipping enters into the exact
            // count of 2 * width.
            bar(left, 3, left + width - 1, 4);
            ASSERT_EQ(count(15), 2 * width) << left << " " << width;
            for (int y : {3, 4}) {
                ASSERT_EQ(at(left, y), 15) << left << " " << width;
                ASSERT_EQ(at(left + width - 1, y), 15) << left << " " << width;
                EXPECT_EQ(at(left - 1, y), 0) << left << " " << width;  // 0 off the screen too
                EXPECT_EQ(at(left + width, y), 0) << left << " " << width;
            }
        }
}

TEST_F(Graphics, CleardeviceFillsTheScreenWithTheBackground) {
    // Something has to be on the screen, or the test wouldn't show that cleardevice also replaces
    // pixels already drawn.
    line(0, 0, 639, 479);
    setbkcolor(7);
    cleardevice();
    EXPECT_EQ(count(7), kWidth * kHeight);
}

struct BoxCase {
    int x1, y1, x2, y2, type;
    int top_left, top_right, bottom_left, bottom_right;  // the edges' colours meet here
};

// Each box case runs with the state that Graphics sets up, including the fill colour 15 on which
// the second half of the test relies.
class Bevels : public Graphics, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(Bevels, DrawFourEdgesWithTheirCornersAndLeaveTheInside) {
    const BoxCase b = GetParam();
    // The top and left edges take c1, the bottom and right ones c2. Any type other than 0 swaps
    // the two; the case with type 7 checks that it needn't be 1.
    const int c1 = b.type ? 8 : 15, c2 = b.type ? 15 : 8;
    // Neither edge colour is 7, so every untouched pixel can be told from an edge.
    setbkcolor(7);
    cleardevice();
    ButtonBox(b.x1, b.y1, b.x2, b.y2, b.type);
    // The loops leave out the corners, where two edges meet and the case itself says which colour
    // wins.
    for (int x = b.x1 + 1; x < b.x2; ++x) {
        EXPECT_EQ(at(x, b.y1), c1);
        EXPECT_EQ(at(x, b.y2), c2);
    }
    for (int y = b.y1 + 1; y < b.y2; ++y) {
        EXPECT_EQ(at(b.x1, y), c1);
        EXPECT_EQ(at(b.x2, y), c2);
    }
    EXPECT_EQ(at(b.x1, b.y1), b.top_left);
    EXPECT_EQ(at(b.x2, b.y1), b.top_right);
    EXPECT_EQ(at(b.x1, b.y2), b.bottom_left);
    EXPECT_EQ(at(b.x2, b.y2), b.bottom_right);
    // Corners are counted with the rows only. For the box from (2,2) to (638,25) this is 2 * 637 +
    // 2 * 22 = 1318.
    const int edge_pixels = 2 * (b.x2 - b.x1 + 1) + 2 * (b.y2 - b.y1 - 1);
    EXPECT_EQ(count(7), kWidth * kHeight - edge_pixels) << "nothing but the edges drawn";

    // Over a filled area only the edges change.
    bar(0, 0, 639, 479);
    // The light edges can't be seen on a fill of 15, so only the dark ones count: for the first
    // case a row of 637 and a column of 22, which is 659, half of 1318.
    ButtonBox(b.x1, b.y1, b.x2, b.y2, b.type);
    // Each colour takes half the edge pixels; the dark half is all that changed.
    EXPECT_EQ(count(8), edge_pixels / 2);
    EXPECT_EQ(count(15), kWidth * kHeight - edge_pixels / 2);
}

INSTANTIATE_TEST_SUITE_P(RaisedAndSunken, Bevels,
                         ::testing::Values(BoxCase{2, 2, 638, 25, 0, 15, 15, 8, 8},
                                           BoxCase{1, 1, 639, 239, 1, 8, 8, 15, 15},
                                           BoxCase{100, 100, 540, 380, 7, 8, 8, 15, 15}));

// The minimum height also shows that the stroked font was loaded, since the 8 x 8 bitmap text used
// in its absence would be too low to pass.
TEST_F(Graphics, CentredTriplexTitlesSitOnTheirPoints) {
    settextstyle(1, 0, 2);
    settextjustify(1, 1);
    for (const Title& t : kTitles) {
        SCOPED_TRACE(t.text);
        cleardevice();
        outtextxy(t.x, t.y, t.text);
        // Measures the ink, not the advance widths, so blank margins of the outer letters can
        // shift its middle a little. An empty Box must stop the test before the height is
        // computed, as INT_MIN - INT_MAX overflows.
        Box b = ink(15);
        ASSERT_LE(b.left, b.right) << "something drawn";
        EXPECT_NEAR((b.left + b.right) / 2.0, t.x, 2.0);
        EXPECT_GE(b.bottom - b.top + 1, 12);  // the capitals alone are 12 px or more
        EXPECT_LT(b.top, t.y);
        EXPECT_GT(b.bottom, t.y);
    }
}

// A temporary directory holding a driver file (the build's, or given bytes)
// and optionally a font file; the test runs inside it.
class InDirectory : public Graphics {
protected:
    // The order matters: graphics mode is entered and the driver read while the build directory is
    // still current, and only then does the process move. From there on relative file names refer
    // to the temporary directory.
    void SetUp() override {
        Graphics::SetUp();
        char here[4096];
        ASSERT_TRUE(getcwd(here, sizeof here));
        home = here;
        driver = read_file(home + "/EGAVGA.BGI");
        ASSERT_FALSE(driver.empty());
        ASSERT_TRUE(dir.made());
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    // Goes home first, so that enter_graphics finds the build's driver again. The member dir is
    // destroyed after this, when the process is no longer inside the directory.
    void TearDown() override {
        ASSERT_EQ(chdir(home.c_str()), 0);
        closegraph();
        enter_graphics();
    }
    std::string home;
    TempDir dir{"graphics_test"};
    // The intact bytes of the build's driver file, from which the tests make their damaged copies.
    std::vector<uint8_t> driver;
};

// The first pass has no TRIP.CHR at all, the second one with ten bytes of plain text; both must
// give the same bitmap text.
TEST_F(InDirectory, MissingOrDamagedTriplexFallsBackToCentredBitmapText) {
    ASSERT_TRUE(write_file("EGAVGA.BGI", driver));
    for (bool damaged : {false, true}) {
        if (damaged) {
            ASSERT_TRUE(write_file("TRIP.CHR", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}));
        }
        // Graphics mode is left and entered again in each pass, so that no font state from before
        // the file changed is carried over.
        closegraph();
        enter_graphics();
        settextstyle(1, 0, 2);
        settextjustify(1, 1);
        const Title& t = kTitles[0];
        outtextxy(t.x, t.y, t.text);  // cells of 8 x 8, size 1
        // Half the width of the text: ten characters would be 80 pixels wide and cover t.x - 40 to
        // t.x + 39. The ink may be narrower, as cells have blank columns.
        const int half = 4 * int(std::strlen(t.text));
        Box b = ink(15);
        ASSERT_LE(b.left, b.right);
        EXPECT_GE(b.left, t.x - half);
        EXPECT_LE(b.right, t.x + half - 1);
        EXPECT_GE(b.top, t.y - 4);
        EXPECT_LE(b.bottom, t.y + 3);
        EXPECT_NEAR((b.left + b.right) / 2.0, t.x, 4.0);
    }
}

// Works on its own copy, so the caller's bytes stay intact. The patch must fit inside them, since
// at + i isn't checked and the vector doesn't grow.
std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> patch) {
    for (size_t i = 0; i < patch.size(); ++i) bytes[at + i] = patch[i];
    return bytes;
}

TEST_F(InDirectory, DamagedDriverFilesAreRejected) {
    const std::vector<uint8_t>& good = driver;
    driver_file::Driver parsed;
    // The undamaged file has to parse first, otherwise the rejections below would prove nothing.
    ASSERT_TRUE(driver_file::parse(good.data(), good.size(), parsed));
    EXPECT_EQ(parsed.number, 9);
    ASSERT_EQ(parsed.palette.size(), 16u);
    EXPECT_EQ(parsed.palette[7].r, 0xAA);
    EXPECT_EQ(parsed.palette[8].g, 0x55);
    EXPECT_EQ(parsed.palette[15].b, 0xFF);

    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // Begins with the valid file, so its size is the only thing wrong with it.
    std::vector<uint8_t> huge(1 << 20, 0xAA);
    std::copy(good.begin(), good.end(), huge.begin());
    // The patches show the layout: 16-bit values, low byte first, with the version at 8, the mode
    // count at 12, the palette size at 14 and, in the first mode, the width at 18 and the colours
    // at 22. The last case asks for 17 colours of a palette of 16.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
        {"cut in the modes", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut in the palette", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"a byte too long", longer},
        {"far larger than any driver", huge},
        {"wrong signature", with(good, 0, {'X'})},
        {"unknown version", with(good, 8, {2, 0})},
        {"no modes", with(good, 12, {0, 0})},
        {"more modes than the file holds", with(good, 12, {200, 0})},
        {"palette larger than the file", with(good, 14, {0xFF, 0xFF})},
        {"no palette", with(good, 14, {0, 0})},
        {"zero width", with(good, 18, {0, 0})},
        {"more colours than the palette", with(good, 22, {17, 0})},
    };
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        driver_file::Driver d;
        // The same bytes are tried from memory and then from disk. In the empty case data() may be
        // null, with a size of 0.
        EXPECT_FALSE(driver_file::parse(bytes.data(), bytes.size(), d));
        ASSERT_TRUE(write_file("EGAVGA.BGI", bytes));
        // Cleared for each file, so a reason left from the one before can't pass for this one's.
        const char* why = nullptr;
        EXPECT_FALSE(driver_file::load("EGAVGA.BGI", d, why));
        EXPECT_TRUE(why && *why);
    }
}

// Without graphics mode the next operation reports it and ends the process.
TEST_F(InDirectory, InitgraphFailsWithoutAUsableDriver) {
    // Renumbers the mode to 1, so the file is well formed but lacks the mode 2 that enter_graphics
    // asks for.
    std::vector<uint8_t> other_mode = with(driver, 16, {1, 0});
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> unusable = {
        {"no such mode", other_mode},
        {"other driver", with(driver, 10, {4, 0})},
        {"truncated", std::vector<uint8_t>(driver.begin(), driver.begin() + 30)},
    };
    for (const auto& [what, bytes] : unusable) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(write_file("EGAVGA.BGI", bytes));
        // The statement runs in a child process, so neither its closegraph nor its exit touches
        // this one. The child must end with status 255 and name the file on standard error.
        EXPECT_EXIT(
            {
                closegraph();
                enter_graphics();
                settextstyle(1, 0, 2);
            },
            ::testing::ExitedWithCode(255), "EGAVGA.BGI");
    }
    std::remove("EGAVGA.BGI");
    EXPECT_EXIT(
        {
            closegraph();
            enter_graphics();
            line(0, 0, 1, 1);
        },
        ::testing::ExitedWithCode(255), "EGAVGA.BGI not found");
    // Possible only because the file was removed above. Something of that name now exists, so the
    // message must differ from the one for a missing file.
    ASSERT_EQ(mkdir("EGAVGA.BGI", 0700), 0);
    EXPECT_EXIT(
        {
            closegraph();
            enter_graphics();
            setcolor(1);
        },
        ::testing::ExitedWithCode(255), "not a regular file");
}

}  // namespace
