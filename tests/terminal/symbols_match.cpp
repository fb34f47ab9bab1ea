// Tells whether a terminal's cells, as tmux captures them with their
// colours (capture-pane -p -e -N), show a picture: the cells with colours form
// a block of the picture's shape at the top left (cells twice as tall as
// wide), and each cell's brightness, its glyph's share of foreground over
// background, is near and follows the brightness of the picture's part it
// stands for.
//   symbols_match <capture> <picture.png>
// Prints the block's size, the mean difference and the correlation of the
// brightnesses; fails when either, or the shape, is off.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/rgb_png.h"

namespace {

// A symbol shows its part of the picture in two colours, so thin lines
// blur: about 0.9 of correlation is what chafa's symbols reach, a picture
// two thirds of a cell out of place 0.65, one upside down 0.35.
constexpr double kMostMeanDifference = 12;  // of 255
constexpr double kLeastCorrelation = 0.8;

struct Cell {
    double brightness = -1;  // -1: no colour of its own
};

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

// The capture's lines as cells: SGR colours (24-bit, as chafa writes them)
// and reverse video, as chafa and tmux write them, and UTF-8 characters.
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
                    else if (p[k] == 7) reverse = true;
                    else if (p[k] == 27) reverse = false;
                    else if (p[k] == 39) has_fg = false;
                    else if (p[k] == 49) has_bg = false;
                    else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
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
            else if (c >= 0xe0) code = c & 15, length = 3;
            else if (c >= 0xc0) code = c & 31, length = 2;
            for (size_t k = 1; k < length && i + k < text.size(); ++k) code = code << 6 | (text[i + k] & 63);
            i += length;
            // Reverse video swaps the colours as shown.
            const int* back = reverse ? fg : bg;
            const int* front = reverse ? bg : fg;
            Cell cell;
            if (reverse ? has_fg : has_bg) {
                const double cover = (reverse ? has_bg : has_fg) ? coverage(code) : 0;
                cell.brightness = brightness(back) + (brightness(front) - brightness(back)) * cover;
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
    std::vector<double> shown, meant;
    for (int r = 0; r < lines; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int x0 = c * picture.width / columns, x1 = (c + 1) * picture.width / columns;
            const int y0 = r * picture.height / lines, y1 = (r + 1) * picture.height / lines;
            double sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = picture.at(x, y);
                    sum += (p[0] + p[1] + p[2]) / 3.0;
                }
            meant.push_back(sum / ((x1 - x0) * (y1 - y0)));
            shown.push_back(std::max(0.0, rows[size_t(r)][size_t(c)].brightness));
        }
    }
    const double n = double(shown.size());
    double shown_mean = 0, meant_mean = 0, difference = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        shown_mean += shown[i] / n;
        meant_mean += meant[i] / n;
        difference += std::fabs(shown[i] - meant[i]) / n;
    }
    double covariance = 0, shown_spread = 0, meant_spread = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        covariance += (shown[i] - shown_mean) * (meant[i] - meant_mean);
        shown_spread += (shown[i] - shown_mean) * (shown[i] - shown_mean);
        meant_spread += (meant[i] - meant_mean) * (meant[i] - meant_mean);
    }
    const double correlation = covariance / std::sqrt(shown_spread * meant_spread);
    std::printf(", brightness off by %.1f on average, correlated by %.2f\n", difference, correlation);
    return difference <= kMostMeanDifference && correlation >= kLeastCorrelation ? 0 : 1;
}
