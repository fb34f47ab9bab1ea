// The symbols renderer: what it writes for each way a terminal takes
// colours and glyphs, that one-pixel lines keep a glyph in their colour at
// every grid size, that plain parts stay plain, and that no colour is set
// twice.
#include "platform/display/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace {

using display::kHeight;
using display::kWidth;

// The EGA palette, as the pictures use it.
const Rgb kPalette[16] = {{0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
                          {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
                          {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};

// Index into kPalette of the plain ground: 1 is {0, 0, 170}. It must differ from 2, the filled
// block, which is_line also leaves out.
constexpr uint8_t kBackground = 1;

// Thin lines of several colours on a plain background: across, down, a
// slope, two lines side by side, and a filled block; some indices carry
// bits above the palette's.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight, kBackground);
    auto at = [&](int x, int y) -> uint8_t& { return p[size_t(y) * kWidth + size_t(x)]; };
    for (int x = 20; x < 620; ++x) at(x, 101) = 15;
    // 14 | 0xf0 is 254, past the 16 palette entries: the low four bits alone must choose the
    // colour, so everything here that looks an index up masks it with 15 first.
    for (int y = 30; y < 450; ++y) at(333, y) = 14 | 0xf0;
    // Integer division steps y by 0 or 1 per column, so the slope has one pixel in each column and
    // no gap: x 40 gives y 200, x 599 gives 200 + 559 * 250 / 560 = 449.
    for (int x = 40; x < 600; ++x) at(x, 200 + (x - 40) * 250 / 560) = 12;
    // White directly above black: two one-pixel lines touching, so a part may hold more than one
    // line colour.
    for (int x = 100; x < 300; ++x) at(x, 300) = 15, at(x, 301) = 0;
    // Drawn after the slope, so it covers it where they cross, from x 450 (y 383) to x 532 (y
    // 419).
    for (int y = 350; y < 420; ++y)
        for (int x = 450; x < 560; ++x) at(x, y) = 2;
    return p;
}

// Takes an index with or without its upper bits: 0xfe counts as 14, a line. Colour 2 is left out
// because the block is an area, and a cell on its edge need not keep a line's colour.
bool is_line(uint8_t index) { return (index & 15) != kBackground && (index & 15) != 2; }

struct Cell {
    uint32_t glyph;
    std::string front, back;  // the SGR parameters in force, "" where unset
};

// What read made of a text. An empty fault means it was read to its end; otherwise rows hold just
// what came before the fault, so tests check fault before they index rows.
struct Drawn {
    std::vector<std::vector<Cell>> rows;
    std::vector<std::string> sgr_parameters;  // each one set
    std::string fault;                        // a colour set twice, bad UTF-8 ...
};

// The text as a terminal takes it: cursor moves, SGR and UTF-8.
Drawn read(const std::string& text) {
    Drawn d;
    // The colours in force last across glyphs and rows, as on a terminal: a cursor move leaves
    // them alone, and each cell takes a copy of them.
    std::string front, back;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = (unsigned char)text[i];
        if (c == 0x1b) {
            // The comma sets the fault, then yields d, so a fault ends the reading at once with
            // what was gathered so far.
            if (i + 1 >= text.size() || text[i + 1] != '[') return d.fault = "ESC not CSI", d;
            const size_t end = text.find_first_of("Hm", i + 2);
            if (end == std::string::npos) return d.fault = "unended CSI", d;
            const std::string body = text.substr(i + 2, end - i - 2);
            if (text[end] == 'H') {
                // atoi stops at the semicolon, so "3;1" is row 3. Rows must come as 1, 2, 3 and so
                // on, none skipped or repeated, which lets rows.size() stand for the row last
                // begun.
                const int row = std::atoi(body.c_str());
                if (row != int(d.rows.size()) + 1) return d.fault = "row " + body + " out of turn", d;
                d.rows.emplace_back();
            } else {
                std::vector<std::string> p;
                // Runs while k <= body.size(), so an empty body still gives one empty parameter;
                // "0;97" gives "0" and "97".
                for (size_t k = 0; k <= body.size();) {
                    const size_t semi = std::min(body.find(';', k), body.size());
                    p.push_back(body.substr(k, semi - k));
                    k = semi + 1;
                }
                bool changed = false;
                for (size_t k = 0; k < p.size(); ++k) {
                    std::string value = p[k];
                    if ((p[k] == "38" || p[k] == "48") && k + 1 < p.size()) {
                        // An extended colour spans several parameters: 38;2;r;g;b has four after
                        // its head, 38;5;n has two. They are joined into one value, so that r, g,
                        // b or n is not taken for a code of its own.
                        const size_t n = p[k + 1] == "2" ? 4 : 2;
                        for (size_t j = 1; j <= n && k + j < p.size(); ++j) value += ";" + p[k + j];
                        k += n;
                    }
                    // Kept before the reset is handled, so "0" lands in the list too and the style
                    // test has to skip it.
                    d.sgr_parameters.push_back(value);
                    if (value == "0") {
                        front = back = "";
                        continue;
                    }
                    const int head = std::atoi(value.c_str());
                    // Whatever is not a front colour goes to back, even a code that is no colour;
                    // the style test finds such codes by checking sgr_parameters.
                    const bool is_front = head == 38 || (head >= 30 && head <= 37) || (head >= 90 && head <= 97);
                    std::string& target = is_front ? front : back;
                    // One new colour is enough: "97;101" passes when just the back differs. After
                    // a reset the same colour counts as new, since front and back were emptied.
                    changed = changed || target != value;
                    target = value;
                }
                // A lone reset never sets changed, so it is exempt; without that the closing reset
                // would be a fault.
                if (!changed && body != "0") return d.fault = "SGR " + body + " changes nothing", d;
            }
            i = end + 1;
            continue;
        }
        if (d.rows.empty()) return d.fault = "a glyph before the first row", d;
        uint32_t code = c;
        size_t length = 1;
        // Sequences of two and three bytes are read, enough for the block and line glyphs: e2 96
        // 88 becomes 2, then 0x96, then 0x2588.
        if (c >= 0xe0) code = c & 15, length = 3;
        else if (c >= 0xc0)
            code = c & 31, length = 2;
        else if (c >= 0x80)
            return d.fault = "stray continuation byte", d;
        for (size_t k = 1; k < length; ++k) code = code << 6 | (text[i + k] & 63);
        d.rows.back().push_back({code, front, back});
        i += length;
    }
    return d;
}

std::string draw(const std::vector<uint8_t>& p, symbols::Grid grid, const symbols::Style& style) {
    std::string text;
    symbols::draw(text, p.data(), kPalette, grid, style);
    return text;
}

// The cell's part of the picture, as the renderer divides it.
struct Part {
    std::set<int> colours;
    bool has_line;
};

// A cell ends where the next begins, by the same division, so parts neither overlap nor leave
// pixels out. The tests' expectations hold only while the renderer divides the picture the same
// way.
Part part(const std::vector<uint8_t>& p, symbols::Grid grid, int column, int row) {
    Part result = {{}, false};
    for (int y = row * kHeight / grid.rows; y < (row + 1) * kHeight / grid.rows; ++y)
        for (int x = column * kWidth / grid.columns; x < (column + 1) * kWidth / grid.columns; ++x) {
            const uint8_t index = p[size_t(y) * kWidth + size_t(x)];
            result.colours.insert(index & 15);
            result.has_line = result.has_line || is_line(index);
        }
    return result;
}

// The r;g;b tail of a direct colour: 12 gives "255;85;85". The index must be 0 to 15, hence the
// masking in part.
std::string direct(int index) {
    const Rgb& c = kPalette[index];
    return std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
}

// From cells a few pixels across to one cell for the whole picture, where every line and the block
// share a single part.
const symbols::Grid kGrids[] = {{320, 120}, {104, 39}, {64, 24}, {21, 8}, {10, 3}, {1, 1}};

// The glyphs the Linux console's common fonts have: ASCII and a few
// blocks and lines.
const uint32_t kConsoleFont[] = {' ', '_', '-', '|', '/', '\\', '+', 0x2588, 0x2584, 0x2580, 0x2500, 0x2502};

TEST(Symbols, EveryStyleWritesOnlyWhatItsTerminalTakes) {
    const std::vector<uint8_t> p = picture();
    const symbols::Colours colours[] = {symbols::Colours::direct, symbols::Colours::indexed256,
                                        symbols::Colours::palette16};
    const symbols::Glyphs glyph_sets[] = {symbols::Glyphs::unicode, symbols::Glyphs::ascii,
                                          symbols::Glyphs::linux_console};
    const std::set<uint32_t> console(std::begin(kConsoleFont), std::end(kConsoleFont));
    for (const symbols::Grid grid : kGrids)
        for (const symbols::Colours c : colours)
            for (const symbols::Glyphs g : glyph_sets) {
                SCOPED_TRACE(std::to_string(grid.columns) + "x" + std::to_string(grid.rows) + " colours " +
                             std::to_string(int(c)) + " glyphs " + std::to_string(int(g)));
                const std::string text =
                    draw(p, grid, {c, g, kConsoleFont, int(sizeof kConsoleFont / sizeof kConsoleFont[0])});
                const Drawn d = read(text);
                // An assertion, not an expectation: after a fault the rows may be too few to
                // index.
                ASSERT_EQ(d.fault, "");
                ASSERT_EQ(d.rows.size(), size_t(grid.rows));
                for (const auto& row : d.rows) {
                    ASSERT_EQ(row.size(), size_t(grid.columns));
                    for (const Cell& cell : row) {
                        if (g == symbols::Glyphs::linux_console) {
                            EXPECT_TRUE(console.count(cell.glyph)) << cell.glyph;
                        }
                    }
                }
                if (g == symbols::Glyphs::ascii) {
                    // Escape sequences pass as well, being ASCII. The cast matters where char is
                    // signed: byte 0xe2 would be negative there and slip under 0x80.
                    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char b) { return (unsigned char)b < 0x80; }));
                }
                // The four bytes of a reset, so that what is written after the picture does not
                // take on its last colours.
                EXPECT_EQ(text.substr(text.size() - 4), "\x1b[0m");
                for (const std::string& s : d.sgr_parameters) {
                    const int head = std::atoi(s.c_str());
                    if (s == "0") continue;
                    if (c == symbols::Colours::direct) {
                        EXPECT_TRUE(s.rfind("38;2;", 0) == 0 || s.rfind("48;2;", 0) == 0) << s;
                    } else if (c == symbols::Colours::indexed256) {
                        EXPECT_TRUE(s.rfind("38;5;", 0) == 0 || s.rfind("48;5;", 0) == 0) << s;
                        const int n = std::atoi(s.c_str() + 5);
                        // Entries 0 to 15 are the ones terminals commonly let users redefine; 16
                        // and up are the fixed colour cube and greys.
                        EXPECT_TRUE(n >= 16 && n <= 255) << s;
                    } else {
                        EXPECT_TRUE((head >= 30 && head <= 37) || (head >= 90 && head <= 97) ||
                                    (head >= 40 && head <= 47) || (head >= 100 && head <= 107))
                            << s;
                        // atoi would take "097" for 97; turning the number back into text demands
                        // the bare code.
                        EXPECT_EQ(s, std::to_string(head));
                    }
                }
            }
}

// The standard colours map onto the 16 the terminal has, and onto the
// 256-colour palette's nearest.
TEST(Symbols, LimitedColoursAreTheNearest) {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight, 15);
    for (int y = 0; y < kHeight; ++y) p[size_t(y) * kWidth] = 12;  // a line down the left edge
    // 231 is the cube's white. 203 is 16 + 36 * 5 + 6 * 1 + 1, that is (255, 95, 95), the cube's
    // nearest to (255, 85, 85).
    const struct {
        symbols::Colours colours;
        std::string white_front, white_back, red_front, red_back;
    } cases[] = {
        {symbols::Colours::palette16, "97", "107", "91", "101"},
        {symbols::Colours::indexed256, "38;5;231", "48;5;231", "38;5;203", "48;5;203"},
        {symbols::Colours::direct, "38;2;255;255;255", "48;2;255;255;255", "38;2;255;85;85", "48;2;255;85;85"},
    };
    for (const auto& c : cases) {
        const Drawn d = read(draw(p, {4, 3}, {c.colours, symbols::Glyphs::unicode, nullptr, 0}));
        ASSERT_EQ(d.fault, "");
        const Cell& edge = d.rows[0][0];
        // A glyph may draw the line over white or draw the white and leave the line as its
        // background; both show the same picture, so either is accepted.
        const bool line_in_front = edge.front == c.red_front && edge.back == c.white_back;
        const bool line_behind = edge.back == c.red_back && edge.front == c.white_front;
        EXPECT_TRUE(line_in_front || line_behind) << edge.front << " over " << edge.back;
        // This cell is clear of the left edge and all white; its background alone carries the
        // colour.
        EXPECT_EQ(d.rows[1][2].back, c.white_back);
    }
}

// Every cell whose part holds a one-pixel line shows the line's colour in
// a glyph of some shape; every cell of one colour is a space on it.
TEST(Symbols, LinesStayLinesAndPlainPartsPlain) {
    const std::vector<uint8_t> p = picture();
    for (const symbols::Grid grid : kGrids)
        for (const symbols::Glyphs g : {symbols::Glyphs::unicode, symbols::Glyphs::ascii}) {
            SCOPED_TRACE(std::to_string(grid.columns) + "x" + std::to_string(grid.rows) + " glyphs " +
                         std::to_string(int(g)));
            const Drawn d = read(draw(p, grid, {symbols::Colours::direct, g, nullptr, 0}));
            ASSERT_EQ(d.fault, "");
            int lines = 0;
            for (int r = 0; r < grid.rows; ++r)
                for (int c = 0; c < grid.columns; ++c) {
                    const Part expected = part(p, grid, c, r);
                    const Cell& cell = d.rows[size_t(r)][size_t(c)];
                    // A space shows just the back and a full block just the front, so with either,
                    // a line's colour could be in force yet unseen.
                    const bool shaped = cell.glyph != ' ' && cell.glyph != 0x2588;
                    // A space on the colour: a full block in it would show
                    // the background round the font's block.
                    if (expected.colours.size() == 1) {
                        const std::string only = direct(*expected.colours.begin());
                        EXPECT_TRUE(cell.glyph == ' ' && cell.back == "48;2;" + only) << "plain cell " << c << "," << r;
                        continue;
                    }
                    // A part with background and block but no line, at the block's edge, may be
                    // drawn in any way.
                    if (!expected.has_line) continue;
                    ++lines;
                    bool shown = false;
                    // One of the part's lines is enough: a cell has two colours, while the 1x1
                    // grid's part holds lines of four.
                    for (int colour : expected.colours)
                        shown = shown || (is_line(uint8_t(colour)) && (cell.front == "38;2;" + direct(colour) ||
                                                                       cell.back == "48;2;" + direct(colour)));
                    EXPECT_TRUE(shaped && shown) << "line cell " << c << "," << r << " shows " << cell.glyph << " "
                                                 << cell.front << " over " << cell.back;
                }
            // Without this, a picture whose lines were all lost would pass with nothing checked.
            EXPECT_GT(lines, 0);
        }
}

// The grid keeps the picture's shape (4:3 in pixels) within a cell, stays
// inside the room and its bounds, and is the largest that does.
TEST(Symbols, GridKeepsTheShapeWithinTheRoom) {
    for (const float shape : {0.5f, 0.45f, 1.0f, 0.0f})
        for (int columns : {1, 2, 10, 80, 104, 120, 319, 500, 65535})
            for (int rows : {1, 3, 4, 23, 39, 75, 199, 65535}) {
                const symbols::Grid g = symbols::fit(columns, rows, shape);
                SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " shape " + std::to_string(shape));
                // A shape of 0 is expected to be treated as 0.5.
                const double s = shape > 0 ? shape : 0.5;
                EXPECT_GE(g.columns, 1);
                EXPECT_GE(g.rows, 1);
                EXPECT_LE(g.columns, std::min(columns, symbols::kMostColumns));
                EXPECT_LE(g.rows, std::min(rows, symbols::kMostRows));
                // The shape is a cell's width over its height, so a 4:3 picture needs columns *
                // shape * 3 / 4 rows: 104 at 0.5 gives 39.
                const double rows_for_columns = g.columns * s * 3 / 4;
                // With one column or one row the grid cannot shrink further to keep the shape, so
                // the ratio is not checked there.
                if (g.columns > 1 && g.rows > 1) {
                    EXPECT_LT(std::abs(rows_for_columns - g.rows), std::max(1.0, s * 3 / 4));
                }
                // One more column, or one more row, would leave the shape or
                // the room.
                const bool wider_fits = g.columns < std::min(columns, symbols::kMostColumns) &&
                                        (g.columns + 1) * s * 3 / 4 <= std::min(rows, symbols::kMostRows);
                EXPECT_FALSE(wider_fits);
            }
    // 10 * 0.5 * 3 / 4 is 3.75: the rows are rounded down, though a fourth would fit the room.
    EXPECT_EQ(symbols::fit(10, 4, 0.5f).rows, 3);
    // The rows are the limit here: 105 columns would need 39.375 of them, 104 need exactly 39.
    EXPECT_EQ(symbols::fit(120, 39, 0.5f).columns, 104);
}

}  // namespace
