#include "platform/display/terminal_images.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/display/display.h"
#include "platform/display/png_file.h"

namespace terminal_images {
namespace {

using display::kColours;
using display::kHeight;
using display::kWidth;

// Kitty takes an image in chunks of at most this many base64 bytes.
constexpr size_t kKittyChunk = 4096;

std::string base64(const unsigned char* bytes, size_t size) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t at = 0; at < size; at += 3) {
        const size_t n = std::min<size_t>(3, size - at);
        unsigned value = unsigned(bytes[at]) << 16;
        if (n > 1) value |= unsigned(bytes[at + 1]) << 8;
        if (n > 2) value |= bytes[at + 2];
        // A group of n bytes gives n + 1 digits, then padding: one byte 0x4d gives "TQ==".
        for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[value >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

void append_run(std::string& out, char sixel, int length) {
    // The repeat form takes at least three bytes, so it is shorter only from four sixels on: five
    // '~' become "!5~", three stay "~~~".
    if (length > 3) {
        out += '!' + std::to_string(length) + sixel;
    } else {
        out.append(size_t(length), sixel);
    }
}

}  // namespace

// A weighted box filter would blend a line with its background into a
// colour the palette lacks, and at a third of the size leave it a third as
// strong; the line's own colour keeps it as sharp as it was.
std::vector<uint8_t> scaled(const uint8_t* picture, int width, int height, const Rgb* palette) {
    // How far each colour stands out from each other: the brighter of two
    // that stand out alike wins.
    int weight[kColours][kColours];
    for (int common = 0; common < kColours; ++common)
        for (int c = 0; c < kColours; ++c) {
            const Rgb &a = palette[c], &b = palette[common];
            weight[common][c] = 2 * (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b)) +
                                (a.r + a.g + a.b > b.r + b.g + b.b);
        }
    // Each output column's and row's part of the picture: [begin, end).
    auto parts = [](int size, int pixels) {
        std::vector<int> begin(size_t(size) + 1);
        for (int i = 0; i <= size; ++i) begin[size_t(i)] = int(long(i) * pixels / size);
        return begin;
    };
    const std::vector<int> column = parts(width, kWidth), row = parts(height, kHeight);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    uint8_t* out = pixels.data();
    if (width >= kWidth && height >= kHeight) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* p = picture + size_t(row[size_t(y)]) * kWidth;
            for (int x = 0; x < width; ++x) *out++ = p[column[size_t(x)]] & (kColours - 1);
        }
        return pixels;
    }
    for (int y = 0; y < height; ++y) {
        const int top = row[size_t(y)], bottom = std::max(row[size_t(y) + 1], top + 1);
        for (int x = 0; x < width; ++x) {
            const int left = column[size_t(x)], right = std::max(column[size_t(x) + 1], left + 1);
            // The commonest colour round the part as well, so that a line
            // half of a part's pixels is not taken for its background.
            int count[kColours] = {};
            unsigned present = 0;
            for (int v = std::max(top - 1, 0); v < std::min(bottom + 1, kHeight); ++v) {
                const uint8_t* p = picture + size_t(v) * kWidth;
                const bool inside = v >= top && v < bottom;
                for (int u = std::max(left - 1, 0); u < std::min(right + 1, kWidth); ++u) {
                    const int c = p[u] & (kColours - 1);
                    ++count[c];
                    if (inside && u >= left && u < right) present |= 1u << c;
                }
            }
            const int common = int(std::max_element(count, count + kColours) - count);
            int best = -1;
            for (int c = 0; c < kColours; ++c)
                if ((present >> c & 1) &&
                    (best < 0 || (c != common && (best == common || weight[common][c] > weight[common][best]))))
                    best = c;
            *out++ = uint8_t(best);
        }
    }
    return pixels;
}

// Each band of six rows is drawn colour by colour: the band's commonest
// colour all across first, and the others over it, since its own pattern
// would be all of theirs.
std::string sixel(const uint8_t* pixels, int width, int height, const Rgb* palette) {
    bool used[kColours] = {};
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) used[pixels[i] & (kColours - 1)] = true;
    std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
    // Adding 127 rounds to the nearest percent: 128 gives 12927 / 255 = 50, and 255 gives 100.
    auto percent = [](uint8_t value) { return std::to_string((value * 100 + 127) / 255); };
    for (int c = 0; c < kColours; ++c)
        if (used[c])
            out += "#" + std::to_string(c) + ";2;" + percent(palette[c].r) + ";" + percent(palette[c].g) + ";" +
                   percent(palette[c].b);
    // Each colour's sixels across the band: bit k for row k.
    std::vector<uint8_t> bits(size_t(kColours) * size_t(width));
    for (int top = 0; top < height; top += 6) {
        // Bits are only ever OR-ed in, so the last band's must be cleared first.
        std::fill(bits.begin(), bits.end(), 0);
        long count[kColours] = {};
        const int rows = std::min(6, height - top);
        for (int k = 0; k < rows; ++k) {
            const uint8_t* row = pixels + size_t(top + k) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const int c = row[x] & (kColours - 1);
                bits[size_t(c) * size_t(width) + size_t(x)] |= uint8_t(1 << k);
                ++count[c];
            }
        }
        const int common = int(std::max_element(count, count + kColours) - count);
        if (top > 0) out += '-';
        out += '#' + std::to_string(common);
        // A full column has all its rows' bits set: six rows give '?' + 63 = '~', a last band of
        // two gives '?' + 3 = 'B', so nothing is drawn below the picture.
        append_run(out, char('?' + (1 << rows) - 1), width);
        for (int c = 0; c < kColours; ++c) {
            if (!count[c] || c == common) continue;
            // '$' returns to the band's left edge, so this colour overlays what is there; '-'
            // above moves down to the next band.
            out += "$#" + std::to_string(c);
            const uint8_t* column = bits.data() + size_t(c) * size_t(width);
            // Columns without the colour at the end are left out.
            int end = width;
            while (end > 0 && column[end - 1] == 0) --end;
            for (int x = 0; x < end;) {
                int run = 1;
                while (x + run < end && column[x + run] == column[x]) ++run;
                append_run(out, char('?' + column[x]), run);
                x += run;
            }
        }
    }
    return out + "\x1b\\";
}

std::string kitty(const uint8_t* pixels, int width, int height, const Rgb* palette) {
    char* png = nullptr;
    size_t png_size = 0;
    FILE* stream = open_memstream(&png, &png_size);
    if (!stream) return "";
    bool written = png_file::write(stream, pixels, width, height, palette, kColours);
    // The close comes first in the expression so that it happens even after a failed write; it
    // also flushes the stream, making png and png_size final.
    written = std::fclose(stream) == 0 && written;
    const std::string text = written ? base64(reinterpret_cast<const unsigned char*>(png), png_size) : "";
    std::free(png);
    std::string out;
    for (size_t at = 0; at < text.size(); at += kKittyChunk) {
        out += at == 0 ? "\x1b_Ga=T,f=100,C=1,q=2," : "\x1b_G";
        // m=1 announces another chunk. With 8192 digits the second chunk, at 4096, already reaches
        // the end and gets m=0, so no empty chunk follows.
        out += at + kKittyChunk >= text.size() ? "m=0;" : "m=1;";
        out.append(text, at, kKittyChunk);
        out += "\x1b\\";
    }
    return out;
}

}  // namespace terminal_images
