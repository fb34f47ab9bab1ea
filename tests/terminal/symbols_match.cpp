// Tells whether a terminal's cells, as tmux captures them with their
// colours (capture-pane -p -e -N), show a picture: the cells with colours form
// a block of the picture's shape at the top left (cells twice as tall as
// wide); where the picture's part a cell stands for holds thin lines
// (colours on a few of its pixels, far from the part's commonest), the cell
// shows one of their colours, so that one-pixel lines read as lines, not as the
// background they are thin against; and where the part and its
// neighbours' are of one colour, the cell shows that colour alone.
//   symbols_match <capture> <picture.png>
// Prints the block's size and the shares of line cells and of plain cells
// shown so; fails when either, or the shape, is off.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/rgb_png.h"

namespace {

// An average of a cell's part melts a one-pixel line into its background:
// such a cell shows its line's colour nowhere.
constexpr int kLineColourNear = 48;  // of 255, in each channel
constexpr int kPlainColourNear = 24;
constexpr int kLineFar = 60;  // a line's colour from its part's commonest
constexpr double kLeastLinesShown = 0.9;
constexpr double kLeastPlainShown = 0.95;

struct Colour {
    int rgb[3] = {0, 0, 0};
};

struct Cell {
    double brightness = -1;  // -1: no colour of its own
    // The colours it shows: the glyph's, where it covers any, and the
    // background's, where it leaves any.
    std::vector<Colour> shown;
};

int distance(const int* a, const int* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

bool shows(const Cell& cell, const int* rgb, int near) {
    for (const Colour& c : cell.shown)
        if (distance(c.rgb, rgb) <= near) return true;
    return false;
}

// How much of a cell the glyph covers, for the block elements; box-drawing
// lines cover little, other characters about half.
double coverage(unsigned c) {
    static const double blocks[32] = {4, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1,
                                      4, 2, 4, 6, 1, 1, 2, 2, 2, 6, 4, 6, 6, 2, 4, 6};
    if (c == ' ') return 0;
    if (c >= 0x2580 && c <= 0x259f) return blocks[c - 0x2580] / 8;
    if (c >= 0x2500 && c <= 0x257f) return 0.15;
    return 0.5;
}

double brightness(const int rgb[3]) { return (rgb[0] + rgb[1] + rgb[2]) / 3.0; }

// The capture's lines as cells: SGR colours (24-bit, or the 16) and reverse
// video, as the program and tmux write them, and UTF-8 characters.
std::vector<std::vector<Cell>> cells(const std::string& text) {
    std::vector<std::vector<Cell>> rows(1);
    int fg[3] = {0, 0, 0}, bg[3] = {0, 0, 0};
    bool has_fg = false, has_bg = false, reverse = false;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') {
                std::vector<int> p;
                for (size_t k = i + 2; k <= end;) {
                    p.push_back(std::atoi(text.c_str() + k));
                    k = text.find_first_of(";m", k) + 1;
                }
                for (size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == 0) has_fg = has_bg = reverse = false;
                    else if (p[k] == 7)
                        reverse = true;
                    else if (p[k] == 27)
                        reverse = false;
                    else if (p[k] == 39)
                        has_fg = false;
                    else if (p[k] == 49)
                        has_bg = false;
                    else if ((p[k] >= 30 && p[k] <= 37) || (p[k] >= 40 && p[k] <= 47) || (p[k] >= 90 && p[k] <= 97) ||
                             (p[k] >= 100 && p[k] <= 107)) {
                        // The 16 colours, as the VGA and the Linux console show them.
                        static const int kSixteen[16][3] = {
                            {0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
                            {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
                            {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                            {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};
                        const bool front = p[k] < 40 || (p[k] >= 90 && p[k] <= 97);
                        const int index = p[k] % 10 + (p[k] >= 90 ? 8 : 0);
                        std::copy(kSixteen[index], kSixteen[index] + 3, front ? fg : bg);
                        (front ? has_fg : has_bg) = true;
                    } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                        int* target = p[k] == 38 ? fg : bg;
                        for (int j = 0; j < 3; ++j) target[j] = p[k + 2 + j];
                        (p[k] == 38 ? has_fg : has_bg) = true;
                        k += 4;
                    }
                }
            }
            i = end + 1;
        } else {
            unsigned code = c;
            size_t length = 1;
            if (c >= 0xf0) code = c & 7, length = 4;
            else if (c >= 0xe0)
                code = c & 15, length = 3;
            else if (c >= 0xc0)
                code = c & 31, length = 2;
            for (size_t k = 1; k < length && i + k < text.size(); ++k) code = code << 6 | (text[i + k] & 63);
            i += length;
            // Reverse video swaps the colours as shown.
            const int* back = reverse ? fg : bg;
            const int* front = reverse ? bg : fg;
            Cell cell;
            if (reverse ? has_fg : has_bg) {
                const double cover = (reverse ? has_bg : has_fg) ? coverage(code) : 0;
                cell.brightness = brightness(back) + (brightness(front) - brightness(back)) * cover;
                Colour colour;
                if (cover > 0) {
                    std::copy(front, front + 3, colour.rgb);
                    cell.shown.push_back(colour);
                }
                if (cover < 1) {
                    std::copy(back, back + 3, colour.rgb);
                    cell.shown.push_back(colour);
                }
            }
            rows.back().push_back(cell);
        }
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: symbols_match <capture> <picture.png>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RgbImage picture;
    if (!read_rgb_png(argv[2], picture)) {
        std::fprintf(stderr, "symbols_match: %s is no PNG\n", argv[2]);
        return 2;
    }
    const auto rows = cells(text);
    // The block: the coloured cells from the top left.
    int columns = 0, lines = 0;
    while (columns < int(rows[0].size()) && rows[0][size_t(columns)].brightness >= 0) ++columns;
    while (lines < int(rows.size()) && int(rows[size_t(lines)].size()) >= columns && columns > 0 &&
           rows[size_t(lines)][size_t(columns - 1)].brightness >= 0)
        ++lines;
    std::printf("%d x %d cells", columns, lines);
    // Cells twice as tall as wide: columns / (2 lines) is 4 / 3, within a cell.
    if (columns == 0 || std::abs(3 * columns - 8 * lines) > 8) {
        std::printf(", not the picture's shape\n");
        return 1;
    }
    // Each cell's part of the picture: its commonest colour, its line's
    // colour (-1: none), and whether it is of one colour.
    struct Part {
        int common[3];
        std::vector<Colour> lines;  // colours on few of its pixels, far from the commonest
        bool plain;
    };
    std::vector<Part> parts;
    for (int r = 0; r < lines; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int x0 = c * picture.width / columns, x1 = (c + 1) * picture.width / columns;
            const int y0 = r * picture.height / lines, y1 = (r + 1) * picture.height / lines;
            std::map<std::array<int, 3>, int> count;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = picture.at(x, y);
                    ++count[{p[0], p[1], p[2]}];
                }
            Part part;
            const auto common = std::max_element(count.begin(), count.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            std::copy(common->first.begin(), common->first.end(), part.common);
            part.plain = count.size() == 1;
            for (const auto& [rgb, n] : count) {
                if (distance(rgb.data(), part.common) > kLineFar && n * 4 < (x1 - x0) * (y1 - y0)) {
                    Colour line;
                    std::copy(rgb.begin(), rgb.end(), line.rgb);
                    part.lines.push_back(line);
                }
            }
            parts.push_back(part);
        }
    }
    int line_cells = 0, lines_shown = 0, plain_cells = 0, plain_shown = 0;
    for (int r = 0; r < lines; ++r) {
        for (int c = 0; c < columns; ++c) {
            const Part& part = parts[size_t(r * columns + c)];
            const Cell& cell = rows[size_t(r)][size_t(c)];
            if (!part.lines.empty()) {
                ++line_cells;
                lines_shown += std::any_of(part.lines.begin(), part.lines.end(),
                                           [&](const Colour& line) { return shows(cell, line.rgb, kLineColourNear); });
            }
            bool plain = true;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = std::clamp(r + dr, 0, lines - 1), cc = std::clamp(c + dc, 0, columns - 1);
                    const Part& next = parts[size_t(rr * columns + cc)];
                    plain = plain && next.plain && distance(next.common, part.common) == 0;
                }
            if (plain) {
                ++plain_cells;
                plain_shown += cell.shown.size() > 0 &&
                               std::all_of(cell.shown.begin(), cell.shown.end(), [&](const Colour& colour) {
                                   return distance(colour.rgb, part.common) <= kPlainColourNear;
                               });
            }
        }
    }
    const double lines_share = line_cells ? double(lines_shown) / line_cells : 1;
    const double plain_share = plain_cells ? double(plain_shown) / plain_cells : 1;
    std::printf(", lines shown in %d of %d cells (%.2f), plain cells plain in %d of %d (%.2f)\n", lines_shown,
                line_cells, lines_share, plain_shown, plain_cells, plain_share);
    return lines_share >= kLeastLinesShown && plain_share >= kLeastPlainShown ? 0 : 1;
}
