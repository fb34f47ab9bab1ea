// The stroked font: TRIP.CHR as the converter makes it, the reader's
// rejection of damaged files, and where draw_text puts the titles.
// Runs in the build directory, next to the generated TRIP.CHR.
#include "platform/drawing/stroke_font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "platform/drawing/framebuffer.h"
#include "tests/temp_dir.h"
#include "tests/titles.h"

namespace {

constexpr uint8_t kGrey = 7, kDark = 8, kWhite = 15;

using Bytes = std::vector<uint8_t>;

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out) << path;
}

// Scratch files, in a directory of this run's own.
std::string temp_path(const std::string& name) {
    static const TempDir dir("stroke_font_test");
    return dir.file(name);
}

struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool empty() const { return left > right; }
};

// Everything not in the background colour.
Box ink_box() {
    Box b;
    for (int y = 0; y < framebuffer::kHeight; ++y)
        for (int x = 0; x < framebuffer::kWidth; ++x)
            if (framebuffer::pixel(x, y) != kGrey) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

class StrokeFont : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bytes = read_bytes("TRIP.CHR");
        const char* why;
        loaded = stroke_font::load("TRIP.CHR", font, why);
    }
    void SetUp() override {
        ASSERT_TRUE(loaded) << "TRIP.CHR in the working directory does not load";
        framebuffer::clear(kGrey);
    }
    static const stroke_font::Glyph& glyph(char c) { return font.glyphs[size_t(c - font.first)]; }
    static Box drawn(int x, int y, int hjust, int vjust, int size, const char* text) {
        framebuffer::clear(kGrey);
        stroke_font::draw_text(font, x, y, hjust, vjust, size, text, kDark);
        return ink_box();
    }

    static Bytes bytes;
    static bool loaded;
    static stroke_font::Font font;
};

Bytes StrokeFont::bytes;
bool StrokeFont::loaded;
stroke_font::Font StrokeFont::font;

// ---- What the converter made of the Hershey Roman Triplex glyphs ----

TEST_F(StrokeFont, HoldsThePrintableCharactersWithTheTriplexMetrics) {
    EXPECT_EQ(font.first, ' ');
    EXPECT_EQ(font.glyphs.size(), 95u);
    EXPECT_EQ(font.cap_top, 21);
    EXPECT_EQ(font.top, 25);     // parentheses and brackets
    EXPECT_EQ(font.bottom, -7);  // the same, and descenders
    EXPECT_TRUE(glyph(' ').segments.empty());
    EXPECT_EQ(glyph(' ').right - glyph(' ').left, 16);
}

TEST_F(StrokeFont, GlyphsKeepTheirHersheyStrokesWithYTurnedUp) {
    // '-' in rowmant.jhf is "F_JQ[Q[R RJQJR[R": a bar from x -8 to 9 between
    // the .jhf rows -1 and 0, that is 10 and 9 units above the baseline.
    const stroke_font::Glyph& minus = glyph('-');
    EXPECT_EQ(minus.left, -12);
    EXPECT_EQ(minus.right, 13);
    const std::vector<stroke_font::Segment> want = {{-8, 10, 9, 10}, {9, 10, 9, 9}, {-8, 10, -8, 9}, {-8, 9, 9, 9}};
    ASSERT_EQ(minus.segments.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const stroke_font::Segment& got = minus.segments[i];
        EXPECT_EQ(std::tie(got.x1, got.y1, got.x2, got.y2), std::tie(want[i].x1, want[i].y1, want[i].x2, want[i].y2))
            << i;
    }
}

TEST_F(StrokeFont, JGetsBoundsAroundItsStrokes) {
    // The source gives 'J' left = right = -8 with strokes from -6 to 6.
    const stroke_font::Glyph& j = glyph('J');
    int low = INT_MAX, high = INT_MIN;
    for (const stroke_font::Segment& s : j.segments) {
        low = std::min<int>({low, s.x1, s.x2});
        high = std::max<int>({high, s.x1, s.x2});
    }
    EXPECT_EQ(low, -6);
    EXPECT_EQ(high, 6);
    EXPECT_GE(low - j.left, 1);
    EXPECT_GE(j.right - high, 1);
    // Its ink lies inside its advance, clear of both neighbours.
    const Box ink = drawn(100, 100, 0, 2, 4, "J");
    EXPECT_GT(ink.left, 100);
    EXPECT_LT(ink.right, 100 + stroke_font::text_width(font, 4, "J"));
}

// ---- Damaged files ----

// Offsets into the real file, from its layout.
size_t glyph_entry(char c) { return stroke_font::kHeaderSize + stroke_font::kGlyphEntrySize * size_t(c - ' '); }
size_t points_start() { return glyph_entry(' ') + stroke_font::kGlyphEntrySize * 95; }
void put_u16(Bytes& b, size_t at, unsigned value) {
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
}
unsigned get_u16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
void add_u16(Bytes& b, size_t at, int delta) { put_u16(b, at, unsigned(int(get_u16(b, at)) + delta)); }
size_t start_field(char c) { return glyph_entry(c) + 2; }
size_t count_field(char c) { return glyph_entry(c) + 4; }
size_t first_point(const Bytes& b, char c) {
    return points_start() + stroke_font::kPointSize * get_u16(b, start_field(c));
}

// Adds moves to (0, 0) at the end of the last glyph's points.
void add_points(Bytes& b, unsigned extra) {
    add_u16(b, 6, int(extra));
    add_u16(b, count_field('~'), int(extra));
    b.insert(b.end(), stroke_font::kPointSize * extra, 0);
}

TEST_F(StrokeFont, DamagedFilesAreRejectedAndLeaveTheFontAlone) {
    stroke_font::Font scratch;
    ASSERT_TRUE(stroke_font::parse(bytes.data(), bytes.size(), scratch));
    const size_t table_end = points_start();
    const size_t h_point = first_point(bytes, 'H');
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"header cut short", [](Bytes& b) { b.resize(stroke_font::kHeaderSize - 1); }},
        {"header only", [](Bytes& b) { b.resize(stroke_font::kHeaderSize); }},
        {"glyph table cut short", [&](Bytes& b) { b.resize(table_end - 1); }},
        {"no points", [&](Bytes& b) { b.resize(table_end); }},
        {"last point cut short", [](Bytes& b) { b.pop_back(); }},
        {"a byte after the points", [](Bytes& b) { b.push_back(0); }},
        {"wrong signature", [](Bytes& b) { b[0] = 'X'; }},
        {"unknown version", [](Bytes& b) { b[4] = 2; }},
        {"no glyphs", [](Bytes& b) { b[9] = 0; }},
        {"glyph count past the end", [](Bytes& b) { b[9] = 96; }},
        {"glyphs past character 255", [](Bytes& b) { b[8] = 200; }},
        {"point count past the end", [](Bytes& b) { put_u16(b, 6, 0xffff); }},
        {"capitals above the top", [](Bytes& b) { b[10] = uint8_t(b[11] + 1); }},
        {"bottom above the baseline", [](Bytes& b) { b[12] = 1; }},
        {"glyph start past the end", [](Bytes& b) { put_u16(b, start_field('H'), 0xfff0); }},
        {"last glyph's points past the end", [](Bytes& b) { add_u16(b, count_field('~'), 1); }},
        {"overlapping glyph ranges",
         [](Bytes& b) {
             add_u16(b, start_field('H'), -1);
             add_u16(b, count_field('H'), 1);
         }},
        {"gap between glyph ranges",
         [](Bytes& b) {
             add_u16(b, start_field('H'), 1);
             add_u16(b, count_field('H'), -1);
         }},
        {"reversed glyph box", [](Bytes& b) { b[glyph_entry('H')] = uint8_t(b[glyph_entry('H') + 1] + 1); }},
        {"stroke right of its glyph box", [&](Bytes& b) { b[h_point] = uint8_t(b[glyph_entry('H') + 1] + 1); }},
        {"stroke above the font's top", [&](Bytes& b) { b[h_point + 1] = uint8_t(b[11] + 1); }},
        {"stroke below the font's bottom", [&](Bytes& b) { b[h_point + 1] = uint8_t(b[12] - 1); }},
        {"glyph starting with a draw", [&](Bytes& b) { b[h_point + 2] = 1; }},
        {"unknown pen operation", [&](Bytes& b) { b[h_point + 2 + stroke_font::kPointSize] = 2; }},
        {"a point no glyph owns",
         [](Bytes& b) {
             add_u16(b, 6, 1);
             b.insert(b.end(), stroke_font::kPointSize, 0);
         }},
        {"consistent but larger than the cap",
         [](Bytes& b) {
             add_points(b, unsigned((stroke_font::kMaxFileSize - b.size()) / stroke_font::kPointSize + 1));
         }},
    };
    // The padding of the last case is valid in itself; only the size is wrong.
    Bytes padded = bytes;
    add_points(padded, 10);
    ASSERT_TRUE(stroke_font::parse(padded.data(), padded.size(), scratch));

    const std::string path = temp_path("damaged.chr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = bytes;
        c.damage(damaged);
        stroke_font::Font kept = font;
        EXPECT_FALSE(stroke_font::parse(damaged.data(), damaged.size(), kept));
        write_bytes(path, damaged);
        const char* why = "";
        EXPECT_FALSE(stroke_font::load(path.c_str(), kept, why));
        EXPECT_STREQ(why, "is not a valid font file");
        ASSERT_EQ(kept.glyphs.size(), font.glyphs.size());
        EXPECT_EQ(kept.glyphs['H' - ' '].segments.size(), glyph('H').segments.size());
    }
    EXPECT_FALSE(stroke_font::parse(nullptr, 0, scratch));
    std::remove(path.c_str());
}

TEST_F(StrokeFont, LoadTakesOnlyRegularFiles) {
    const std::string fifo = temp_path("fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string loop = temp_path("loop");
    std::remove(loop.c_str());
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    const struct {
        const char* path;
        const char* why;
    } cases[] = {
        {".", "is not a regular file"},
        {"/nonexistent/TRIP.CHR", "not found in the current directory"},
        {"/dev/zero", "is not a regular file"},
        {fifo.c_str(), "is not a regular file"},
        // There, but it can't be opened: the system's reason.
        {loop.c_str(), "could not be opened: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        stroke_font::Font kept = font;
        const char* why = "";
        EXPECT_FALSE(stroke_font::load(c.path, kept, why)) << c.path;
        EXPECT_STREQ(why, c.why) << c.path;
        EXPECT_EQ(kept.glyphs.size(), font.glyphs.size()) << c.path;
    }
    std::remove(fifo.c_str());
    std::remove(loop.c_str());
}

// ---- Drawing ----

class StrokeFontTitle : public StrokeFont, public ::testing::WithParamInterface<Title> {};

TEST_P(StrokeFontTitle, EngravedTitleSitsCentredInsideItsStrip) {
    const Title s = GetParam();
    stroke_font::draw_text(font, s.x + 1, s.y + 1, 1, 1, 2, s.text, kWhite);
    stroke_font::draw_text(font, s.x, s.y, 1, 1, 2, s.text, kDark);
    const Box ink = ink_box();
    ASSERT_FALSE(ink.empty());
    // A clear row or column inside each bevel line.
    EXPECT_GE(ink.left, s.left + 2);
    EXPECT_LE(ink.right, s.right - 2);
    EXPECT_GE(ink.top, s.top + 2);
    EXPECT_LE(ink.bottom, s.bottom - 2);
    const int above = ink.top - (s.top + 1), below = (s.bottom - 1) - ink.bottom;
    EXPECT_LE(std::abs(above - below), 2) << "rows " << ink.top << ".." << ink.bottom;
    EXPECT_NEAR((ink.left + ink.right) / 2.0, s.x + 0.5, 2.0) << "columns " << ink.left << ".." << ink.right;
}

INSTANTIATE_TEST_SUITE_P(ProgramTitles, StrokeFontTitle, ::testing::ValuesIn(kTitles));

TEST_F(StrokeFont, CapitalsScaleWithTheSize) {
    const Box two = drawn(320, 240, 1, 1, 2, "H");
    EXPECT_GE(two.bottom - two.top + 1, 12);
    EXPECT_LE(two.bottom - two.top + 1, 16);
    const Box four = drawn(320, 240, 1, 1, 4, "H");
    EXPECT_NEAR(four.bottom - four.top, 2 * (two.bottom - two.top), 1);
    EXPECT_NEAR(stroke_font::text_width(font, 4, "Sine"), 2 * stroke_font::text_width(font, 2, "Sine"), 1);
}

TEST_F(StrokeFont, JustificationPlacesTheTextOnItsPoint) {
    // 'H' and 'I' are symmetric, box and strokes: centred, their ink is too.
    for (int x : {320, 321}) {
        const Box b = drawn(x, 240, 1, 1, 3, "HIH");
        EXPECT_LE(std::abs((x - b.left) - (b.right - x)), 1) << x;
    }
    const int width = stroke_font::text_width(font, 3, "HIH");
    const Box left = drawn(300, 240, 0, 1, 3, "HIH");
    const Box right = drawn(300, 240, 2, 1, 3, "HIH");
    EXPECT_GE(left.left, 300);
    EXPECT_LE(left.right, 300 + width);
    EXPECT_LE(right.right, 300);
    EXPECT_GE(right.left, 300 - width);
    EXPECT_LE(std::abs((left.left - 300) - (right.left - (300 - width))), 1);
    // "(" reaches both the font's top and its bottom.
    EXPECT_EQ(drawn(300, 240, 0, 0, 3, "(").bottom, 240);
    EXPECT_EQ(drawn(300, 240, 0, 2, 3, "(").top, 240);
    // Unknown values act as left and top.
    const Box unknown = drawn(300, 240, 7, 7, 3, "(");
    const Box left_top = drawn(300, 240, 0, 2, 3, "(");
    EXPECT_EQ(unknown.left, left_top.left);
    EXPECT_EQ(unknown.top, left_top.top);
}

TEST_F(StrokeFont, CharactersOutsideTheFontAdvanceLikeASpace) {
    framebuffer::clear(kGrey);
    stroke_font::draw_text(font, 100, 100, 0, 2, 2, "A B", kDark);
    std::vector<uint8_t> with_space(framebuffer::pixels(), framebuffer::pixels() + 640 * 480);
    for (const char* odd : {"A\001B", "A\177B", "A\377B"}) {
        framebuffer::clear(kGrey);
        stroke_font::draw_text(font, 100, 100, 0, 2, 2, odd, kDark);
        EXPECT_TRUE(std::equal(with_space.begin(), with_space.end(), framebuffer::pixels()));
        EXPECT_EQ(stroke_font::text_width(font, 2, odd), stroke_font::text_width(font, 2, "A B"));
    }
}

TEST_F(StrokeFont, ExtremeArgumentsDrawOnlyWhatMeetsTheScreen) {
    const std::string long_text(1 << 20, 'W');
    // Far off the screen: nothing at all.
    for (int x : {INT_MIN, INT_MAX})
        for (int hjust : {0, 1, 2}) stroke_font::draw_text(font, x, 240, hjust, 1, 2, long_text.c_str(), kDark);
    stroke_font::draw_text(font, 320, INT_MIN, 1, 1, 2, "Sine Wave", kDark);
    stroke_font::draw_text(font, 320, INT_MAX, 1, 1, 2, "Sine Wave", kDark);
    EXPECT_TRUE(ink_box().empty());
    // Huge sizes and long texts still finish, and draw what reaches the screen.
    stroke_font::draw_text(font, 320, 240, 1, 1, INT_MAX, "HIH", kDark);
    EXPECT_FALSE(ink_box().empty());
    stroke_font::draw_text(font, 0, 240, 2, 1, 1000, long_text.c_str(), kDark);
    stroke_font::draw_text(font, 320, 240, 1, 1, 1, long_text.c_str(), kDark);
    EXPECT_EQ(stroke_font::text_width(font, INT_MAX, long_text.c_str()), INT_MAX);
    stroke_font::draw_text(font, 0, 0, 0, 2, 2, nullptr, kDark);
    EXPECT_EQ(stroke_font::text_width(font, 2, nullptr), 0);
    stroke_font::draw_text(stroke_font::Font(), 320, 240, 1, 1, 2, "Sine", kDark);
}

// A text reaching the screen from near INT_MIN: its columns pass the end of
// int on the way, and must come out as a short text drawn nearby gives them.
// At size 640 a unit is 180 pixels, so every glyph starts on a whole column;
// the glyphs are many screens tall, so the screen is tried at several rows.
TEST_F(StrokeFont, LongTextFromFarLeftDrawsWhatReachesTheScreen) {
    const long long advance = 180LL * (glyph('W').right - glyph('W').left);
    const int boundary = 100;  // where a glyph starts on the screen
    const int x = int(INT_MIN + (boundary - (long long)INT_MIN) % advance);
    const long long before = (boundary - (long long)x) / advance;  // glyphs left of the boundary
    ASSERT_LT(before + 3, (long long)stroke_font::kMaxTextLength);
    const std::string text(size_t(before + 3), 'W');
    int inked = 0;
    for (int y = 0; y > -180 * (font.top - font.bottom); y -= 480) {  // the glyphs' top at y
        SCOPED_TRACE(y);
        inked += !drawn(int(boundary - advance), y, 0, 2, 640, "WWW").empty();
        const std::vector<uint8_t> want(framebuffer::pixels(), framebuffer::pixels() + 640 * 480);
        drawn(x, y, 0, 2, 640, text.c_str());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), framebuffer::pixels()));
    }
    EXPECT_GT(inked, 0);
}

// Past kMaxTextLength characters the rest is ignored: right-justified, a
// text's end is what shows, so a longer text shows the same.
TEST_F(StrokeFont, TextBeyondTheLengthLimitIsIgnored) {
    const std::string longest(stroke_font::kMaxTextLength, 'W');
    const Box at_limit = drawn(639, 240, 2, 1, 2, longest.c_str());
    ASSERT_FALSE(at_limit.empty());
    const std::vector<uint8_t> want(framebuffer::pixels(), framebuffer::pixels() + 640 * 480);
    drawn(639, 240, 2, 1, 2, (longest + "HIH").c_str());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), framebuffer::pixels()));
    EXPECT_EQ(stroke_font::text_width(font, 1, (longest + "HIH").c_str()),
              stroke_font::text_width(font, 1, longest.c_str()));
}

}  // namespace
