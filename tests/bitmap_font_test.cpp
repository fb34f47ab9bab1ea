// Tests of the built-in 8 x 8 bitmap font: the glyph table's shape rules and
// the placement, scaling, justification and clipping of draw_text, checked
// pixel by pixel over the whole screen against an independent reference.
#include "platform/drawing/bitmap_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/drawing/framebuffer.h"

namespace {

using framebuffer::kHeight;
using framebuffer::kWidth;

constexpr uint8_t kBackground = 1;
constexpr uint8_t kInk = 15;

bool bit(const uint8_t* rows, int row, int col) { return (rows[row] >> (7 - col)) & 1; }

// The text box's top-left corner by the justification rules, worked out in
// long long so that huge sizes and coordinates stay exact.
long long box_left(int x, int hjust, int size, const char* text) {
    long long width = 8LL * size * (long long)std::strlen(text);
    if (hjust == 1) return x - width / 2;
    if (hjust == 2) return x - width;
    return x;
}

long long box_top(int y, int vjust, int size) {
    long long height = 8LL * size;
    if (vjust == 1) return y - height / 2;
    if (vjust == 0) return y - height + 1;
    return y;
}

// Whether the text drawn with its box's top-left at (left, top) covers the
// screen pixel (px, py), computed per pixel rather than per glyph.
bool covers(long long left, long long top, int size, const char* text, long long length, int px, int py) {
    long long dx = px - left, dy = py - top, cell = 8LL * size;
    if (dx < 0 || dy < 0 || dy >= cell) return false;
    long long index = dx / cell;
    if (index >= length) return false;
    int col = (int)(dx % cell / size), row = (int)(dy / size);
    return bit(bitmap_font::glyph(text[index]), row, col);
}

// Compares every pixel of the screen with the text drawn in kInk over a
// screen that held background(x, y) before; reports the first few misses.
template <typename Background>
void expect_screen(long long left, long long top, int size, const char* text, Background background) {
    const long long length = (long long)std::strlen(text);
    int misses = 0;
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            uint8_t want = covers(left, top, size, text, length, px, py) ? kInk : background(px, py);
            uint8_t got = framebuffer::pixel(px, py);
            if (got != want && ++misses <= 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << int(got) << ", expected " << int(want)
                              << " for \"" << text << "\" size " << size;
        }
    EXPECT_EQ(misses, 0);
}

void expect_screen(long long left, long long top, int size, const char* text) {
    expect_screen(left, top, size, text, [](int, int) { return kBackground; });
}

// Justified draw on a cleared screen, checked against the reference.
void check_draw(int x, int y, int hjust, int vjust, int size, const char* text) {
    framebuffer::clear(kBackground);
    bitmap_font::draw_text(x, y, hjust, vjust, size, text, kInk);
    int s = size < 1 ? 1 : size;
    expect_screen(box_left(x, hjust, s, text), box_top(y, vjust, s), s, text);
}

struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool empty() const { return left > right; }
};

Box ink_box() {
    Box b;
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px)
            if (framebuffer::pixel(px, py) == kInk) {
                b.left = std::min(b.left, px);
                b.right = std::max(b.right, px);
                b.top = std::min(b.top, py);
                b.bottom = std::max(b.bottom, py);
            }
    return b;
}

int rows_used(const uint8_t* rows, int* first, int* last) {
    *first = -1;
    *last = -1;
    int count = 0;
    for (int r = 0; r < 8; ++r)
        if (rows[r]) {
            if (*first < 0) *first = r;
            *last = r;
            ++count;
        }
    return count;
}

// ---- The glyph table ----

TEST(BitmapFontGlyphs, EveryPrintableGlyphHasInkExceptSpace) {
    for (int c = 33; c <= 126; ++c) {
        const uint8_t* g = bitmap_font::glyph((char)c);
        int first, last;
        EXPECT_GT(rows_used(g, &first, &last), 0) << "glyph " << c << " '" << (char)c << "' is empty";
    }
    const uint8_t* space = bitmap_font::glyph(' ');
    for (int r = 0; r < 8; ++r) EXPECT_EQ(space[r], 0) << "space row " << r;
}

TEST(BitmapFontGlyphs, RightmostColumnIsBlankForSpacing) {
    for (int c = 32; c <= 126; ++c) {
        const uint8_t* g = bitmap_font::glyph((char)c);
        for (int r = 0; r < 8; ++r) EXPECT_EQ(g[r] & 1, 0) << "glyph '" << (char)c << "' row " << r;
    }
}

TEST(BitmapFontGlyphs, CapitalsAndDigitsAreSevenRowsOnTheBaseline) {
    std::string tall = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (char c : tall) {
        int first, last;
        rows_used(bitmap_font::glyph(c), &first, &last);
        EXPECT_EQ(first, 0) << "'" << c << "'";
        EXPECT_EQ(last, 6) << "'" << c << "'";
    }
}

TEST(BitmapFontGlyphs, LowerCaseHasXHeightAndDescendersInTheCell) {
    // Short letters fill the x-height, rows 2..6.
    for (char c : std::string("acemnorsuvwxz")) {
        int first, last;
        rows_used(bitmap_font::glyph(c), &first, &last);
        EXPECT_EQ(first, 2) << "'" << c << "'";
        EXPECT_EQ(last, 6) << "'" << c << "'";
    }
    // Ascenders reach the cap height and stand on the baseline.
    for (char c : std::string("bdhkl")) {
        int first, last;
        rows_used(bitmap_font::glyph(c), &first, &last);
        EXPECT_EQ(first, 0) << "'" << c << "'";
        EXPECT_EQ(last, 6) << "'" << c << "'";
    }
    // Descenders use the bottom row; nothing else among the letters does.
    for (int c = 'a'; c <= 'z'; ++c) {
        bool descends = std::strchr("gjpqy", c) != nullptr;
        EXPECT_EQ(bitmap_font::glyph((char)c)[7] != 0, descends) << "'" << (char)c << "'";
    }
    for (int c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(bitmap_font::glyph((char)c)[7], 0) << "'" << (char)c << "'";
}

TEST(BitmapFontGlyphs, NonPrintablesGetTheQuestionMark) {
    const uint8_t* question = bitmap_font::glyph('?');
    for (int c : {0, 1, 9, 10, 13, 27, 31, 127, 128, 160, 200, 255}) {
        const uint8_t* g = bitmap_font::glyph((char)c);
        EXPECT_EQ(std::memcmp(g, question, 8), 0) << "code " << c;
    }
    EXPECT_EQ(std::memcmp(bitmap_font::glyph((char)-1), question, 8), 0);
    EXPECT_EQ(std::memcmp(bitmap_font::glyph((char)-128), question, 8), 0);
    // Printables keep their own glyphs: no two neighbours share one.
    for (int c = 32; c < 126; ++c)
        EXPECT_NE(std::memcmp(bitmap_font::glyph((char)c), bitmap_font::glyph((char)(c + 1)), 8), 0) << c;
}

TEST(BitmapFontGlyphs, NonPrintablesAreDrawnAsQuestionMarks) {
    framebuffer::clear(kBackground);
    bitmap_font::draw_text(40, 40, 0, 2, 2, "a\001\177\377b", kInk);
    expect_screen(40, 40, 2, "a???b");
}

// ---- Placement and scaling ----

TEST(BitmapFontDraw, BitsMapToPixelsLeftmostFirstAtSizeOne) {
    // 'L' is independent of the reference: its stem is column 0, rows 0..6,
    // and its foot row 6, columns 0..5.
    framebuffer::clear(kBackground);
    bitmap_font::draw_text(100, 50, 0, 2, 1, "L", kInk);
    for (int py = 40; py < 70; ++py)
        for (int px = 90; px < 120; ++px) {
            bool stem = px >= 100 && px <= 101 && py >= 50 && py <= 56;
            bool foot = py == 56 && px >= 100 && px <= 105;
            EXPECT_EQ(framebuffer::pixel(px, py), stem || foot ? kInk : kBackground) << px << ", " << py;
        }
}

TEST(BitmapFontDraw, GlyphMatchesItsRowsAtSizesOneTwoAndThree) {
    for (int size : {1, 2, 3}) {
        framebuffer::clear(kBackground);
        bitmap_font::draw_text(101, 57, 0, 2, size, "R", kInk);
        const uint8_t* g = bitmap_font::glyph('R');
        for (int py = 57; py < 57 + 8 * size; ++py)
            for (int px = 101; px < 101 + 8 * size; ++px)
                EXPECT_EQ(framebuffer::pixel(px, py), bit(g, (py - 57) / size, (px - 101) / size) ? kInk : kBackground)
                    << "size " << size << " at " << px << ", " << py;
        expect_screen(101, 57, size, "R");  // and nothing anywhere else
    }
}

TEST(BitmapFontDraw, CharactersFollowEachOtherOneCellApart) {
    check_draw(10, 10, 0, 2, 1, "Hello, World! 0123 {}|~");
    check_draw(3, 200, 0, 2, 4, "gjpqy Ag");
}

TEST(BitmapFontDraw, SizeBelowOneActsAsOne) {
    check_draw(20, 30, 0, 2, 0, "Size");
    check_draw(20, 30, 0, 2, -7, "Size");
    check_draw(20, 30, 0, 2, INT_MIN, "Size");
}

TEST(BitmapFontDraw, NullAndEmptyTextDrawNothing) {
    framebuffer::clear(kBackground);
    bitmap_font::draw_text(320, 240, 1, 1, 3, nullptr, kInk);
    bitmap_font::draw_text(320, 240, 1, 1, 3, "", kInk);
    expect_screen(0, 0, 1, "");
}

// ---- Justification ----

TEST(BitmapFontDraw, AllNineJustificationsPlaceTheBox) {
    for (int hjust = 0; hjust <= 2; ++hjust)
        for (int vjust = 0; vjust <= 2; ++vjust)
            for (int size : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "hjust " << hjust << " vjust " << vjust << " size " << size);
                check_draw(320, 240, hjust, vjust, size, "Sine wave");
            }
}

TEST(BitmapFontDraw, CentredTextIsCentredOnThePoint) {
    // M and W span columns 0..6, so the ink of "MWM" runs from the box's left
    // edge to one block short of its right edge.
    for (int size : {1, 2, 5}) {
        framebuffer::clear(kBackground);
        bitmap_font::draw_text(320, 240, 1, 1, size, "MWM", kInk);
        Box b = ink_box();
        ASSERT_FALSE(b.empty());
        int half_width = 12 * size, half_height = 4 * size;
        EXPECT_EQ(b.left, 320 - half_width) << size;
        EXPECT_EQ(b.right, 320 + half_width - size - 1) << size;  // blank column 7 of the last M
        EXPECT_EQ(b.top, 240 - half_height) << size;
        EXPECT_EQ(b.bottom, 240 + half_height - size - 1) << size;  // rows 0..6 only
        expect_screen(320 - half_width, 240 - half_height, size, "MWM");
    }
}

TEST(BitmapFontDraw, BottomJustifiedBoxEndsOnTheRow) {
    // "gy" descends into row 7: at vjust 0 its last row is y itself.
    framebuffer::clear(kBackground);
    bitmap_font::draw_text(50, 100, 0, 0, 2, "gy", kInk);
    Box b = ink_box();
    EXPECT_EQ(b.bottom, 100);
    EXPECT_EQ(b.top, 100 - 16 + 1 + 2 * 2);  // bowls start at row 2
    expect_screen(50, 100 - 16 + 1, 2, "gy");
}

TEST(BitmapFontDraw, UnknownJustificationActsAsLeftAndTop) {
    for (int hjust : {-1, 3, 99, INT_MIN})
        for (int vjust : {-1, 3, 99, INT_MAX}) {
            framebuffer::clear(kBackground);
            bitmap_font::draw_text(200, 100, hjust, vjust, 2, "Odd", kInk);
            expect_screen(200, 100, 2, "Odd");
        }
}

// ---- Background, clipping and bounds ----

TEST(BitmapFontDraw, OnlySetPixelsAreWritten) {
    auto pattern = [](int x, int y) { return uint8_t((x * 7 + y * 3) % 15); };  // never kInk
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) framebuffer::put_pixel(x, y, pattern(x, y));
    bitmap_font::draw_text(320, 240, 1, 1, 3, "Over a pattern: @#%&", kInk);
    expect_screen(box_left(320, 1, 3, "Over a pattern: @#%&"), box_top(240, 1, 3), 3, "Over a pattern: @#%&", pattern);
}

TEST(BitmapFontDraw, ClippedAtEachScreenEdgeKeepingTheRest) {
    const char* text = "W@M#B";
    for (int size : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        check_draw(-13, 200, 0, 2, size, text);                 // left edge
        check_draw(kWidth + 11, 200, 2, 2, size, text);         // right edge
        check_draw(300, -2 * size - 1, 0, 2, size, text);       // top edge
        check_draw(300, kHeight + 3, 0, 0, size, text);         // bottom edge
        check_draw(-9, -5, 0, 2, size, text);                   // top-left corner
        check_draw(kWidth + 7, kHeight + 5, 2, 0, size, text);  // bottom-right corner
    }
    // Wholly off each side: nothing at all.
    check_draw(-1000, 200, 2, 2, 2, text);
    check_draw(kWidth, 200, 0, 2, 2, text);
    check_draw(300, -1, 0, 0, 2, text);
    check_draw(300, kHeight, 0, 2, 2, text);
}

TEST(BitmapFontDraw, HugeSizesAndCoordinatesStayExactAndBounded) {
    // The top-left block of 'H' covers the whole screen once size passes it;
    // 8 * size overflows int here.
    framebuffer::clear(kBackground);
    long before = framebuffer::work_done();
    bitmap_font::draw_text(0, 0, 0, 2, 1 << 28, "HHHH", kInk);
    EXPECT_LE(framebuffer::work_done() - before, (long)kWidth * kHeight);
    expect_screen(0, 0, 1 << 28, "HHHH");

    // Centred at the largest size: the centre point falls in block (4, 4).
    check_draw(320, 240, 1, 1, INT_MAX, "A");
    check_draw(320, 240, 1, 1, INT_MAX, "AB");
    check_draw(INT_MAX, INT_MIN, 2, 2, INT_MAX, "AB");
    check_draw(INT_MIN, INT_MAX, 0, 0, INT_MAX / 3, "Wx");

    // A long text far off screen, and one running across it, cost no more
    // than the screen.
    std::string long_text(1 << 20, 'M');
    for (int x : {INT_MIN, -(1 << 22), 5, INT_MAX}) {
        framebuffer::clear(kBackground);
        before = framebuffer::work_done();
        bitmap_font::draw_text(x, 100, 0, 2, 1000, long_text.c_str(), kInk);
        EXPECT_LE(framebuffer::work_done() - before, (long)kWidth * kHeight) << x;
        expect_screen(x, 100, 1000, long_text.c_str());
    }
    framebuffer::clear(kBackground);
    before = framebuffer::work_done();
    bitmap_font::draw_text(320, 240, 1, 1, 1, long_text.c_str(), kInk);
    EXPECT_LE(framebuffer::work_done() - before, (long)kWidth * kHeight);
    expect_screen(box_left(320, 1, 1, long_text.c_str()), box_top(240, 1, 1), 1, long_text.c_str());
}

// Past kMaxTextLength characters the rest is ignored: right-justified, a
// text's end is what shows. The longest text at the largest size still
// places exactly.
TEST(BitmapFontDraw, TextBeyondTheLengthLimitIsIgnored) {
    const std::string longest(bitmap_font::kMaxTextLength, 'M');
    const std::string longer = longest + "HIH";
    framebuffer::clear(kBackground);
    bitmap_font::draw_text(639, 100, 2, 2, 1, longer.c_str(), kInk);
    expect_screen(box_left(639, 2, 1, longest.c_str()), 100, 1, longest.c_str());
    check_draw(INT_MAX, 0, 2, 2, INT_MAX, longest.c_str());
    check_draw(INT_MIN, 240, 1, 1, INT_MAX, longest.c_str());
}

}  // namespace
