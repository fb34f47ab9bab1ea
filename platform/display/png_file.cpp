#include "platform/display/png_file.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace png_file {
namespace {

// A row of a picture mostly repeats the row above it: the two differ only
// where a line or a curve crosses. So both passes over the pixels look only
// at the 8-pixel words that differ from the words above them, found 32
// pixels at a time.
uint64_t word_at(const uint8_t* pixels) {
    uint64_t word;
    std::memcpy(&word, pixels, 8);
    return word;
}

// Calls visit(x) for each whole word of row, at x, that differs from the
// one above it, or for every whole word when there is no row above.
template <typename Visit>
void each_changed_word(const uint8_t* row, const uint8_t* above, int width, Visit visit) {
    int x = 0;
    if (above) {
        for (; x + 32 <= width; x += 32) {
            uint64_t difference = 0;
            for (int i = 0; i < 32; i += 8) difference |= word_at(row + x + i) ^ word_at(above + x + i);
            if (difference == 0) continue;
            for (int i = 0; i < 32; i += 8)
                if (word_at(row + x + i) != word_at(above + x + i)) visit(x + i);
        }
    }
    for (; x + 8 <= width; x += 8)
        if (!above || word_at(row + x) != word_at(above + x)) visit(x);
}

// Which of the 16 colours the picture uses.
void find_used(const uint8_t* pixels, int width, int height, bool used[16]) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * width;
        each_changed_word(row, y > 0 ? row - width : nullptr, width, [&](int x) {
            for (int k = 0; k < 8; ++k) used[row[x + k] & 15] = true;
        });
        for (int x = width / 8 * 8; x < width; ++x) used[row[x] & 15] = true;
    }
}

// One row of pixels packed at the bit depth, leftmost pixel in the high bits,
// each pixel turned into its colour's place in the written palette. packed
// holds the row above packed (above is null for the first row): the words
// that equal the ones above are already in place. The depth is a constant
// so that the loop over a byte's pixels unrolls. Eight pixels of one colour
// are bytes of that colour's place repeated.
template <int depth>
void pack_row(const uint8_t* pixels, const uint8_t* above, int width, const uint8_t code[16], uint8_t* packed) {
    constexpr int per_byte = 8 / depth;
    constexpr uint64_t kEachByte = 0x0101010101010101;
    constexpr unsigned kEachPixel = 0xFF / ((1 << depth) - 1);  // 1 in each pixel's bits
    each_changed_word(pixels, above, width, [&](int x) {
        const uint64_t word = word_at(pixels + x);
        uint8_t* out = packed + x / per_byte;
        if (word == (word & 0xFF) * kEachByte) {
            std::memset(out, int(code[word & 15] * kEachPixel), 8 / per_byte);
            return;
        }
        for (int start = x; start < x + 8; start += per_byte) {
            unsigned byte = 0;
            for (int k = 0; k < per_byte; ++k) byte = byte << depth | code[pixels[start + k] & 15];
            *out++ = uint8_t(byte);
        }
    });
    for (int x = width / 8 * 8; x < width; x += per_byte) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte; ++k) byte = byte << depth | (x + k < width ? code[pixels[x + k] & 15] : 0);
        packed[x / per_byte] = uint8_t(byte);
    }
}

// How a picture is written: its colours and the depth that holds them.
struct Encoding {
    int depth = 1;
    int colours = 0;
    png_color entries[16];
    uint8_t code[16] = {};  // each pixel value's place among the entries
};

// Only the colours the picture uses go into the file, at the smallest bit
// depth that holds them: the programs' pictures use three of the sixteen,
// so two bits a pixel, half of what zlib would otherwise have to compress.
Encoding encoding_for(const uint8_t* pixels, int width, int height, const Rgb* palette, int colours) {
    bool used[16] = {};
    find_used(pixels, width, height, used);
    Encoding encoding;
    for (int i = 0; i < colours; ++i) {
        if (!used[i]) continue;
        encoding.code[i] = uint8_t(encoding.colours);
        encoding.entries[encoding.colours++] = {palette[i].r, palette[i].g, palette[i].b};
    }
    // Palette PNGs hold 1, 2, 4 or 8 bits a pixel.
    while ((1 << encoding.depth) < encoding.colours) encoding.depth *= 2;
    return encoding;
}

// zlib's run-length matching was the fastest setting on the wave picture
// and within 50 us of the fastest on the rose; filtering each row against
// the row above adds a few microseconds and makes the files a quarter
// smaller. The levels that compress harder cost milliseconds. Run-length
// matching looks back a single byte, so zlib's default window and tables,
// 256 KiB of pages the kernel clears for every run, are cut to 48 KiB:
// whole runs a few percent shorter, 0.3 MiB less memory, files 1 % larger
// (measured in bench/README.md).
// libpng's own reports would print its words on standard error; a failure
// is the caller's to report, in the program's words.
[[noreturn]] void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

bool write_png(FILE* out, const uint8_t* pixels, int width, int height, const Encoding& encoding) {
    // Memory running out is a PNG not written, as it is inside libpng. From
    // malloc, which fails with a null pointer even where no exception can be
    // thrown any more (run_time_file.h).
    const std::unique_ptr<uint8_t, decltype(&std::free)> row(
        static_cast<uint8_t*>(std::malloc((size_t(width) * encoding.depth + 7) / 8)), &std::free);
    if (!row) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, ignore_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, encoding.depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, encoding.entries, encoding.colours);
    // The palette holds every colour the rows use (encoding_for), so
    // libpng's check of each pixel against it can never fire.
    png_set_check_for_invalid_index(png, 0);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_mem_level(png, 5);
    png_set_compression_window_bits(png, 13);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = pixels + size_t(y) * width;
        const uint8_t* above = y > 0 ? source - width : nullptr;
        switch (encoding.depth) {
        case 1: pack_row<1>(source, above, width, encoding.code, row.get()); break;
        case 2: pack_row<2>(source, above, width, encoding.code, row.get()); break;
        default: pack_row<4>(source, above, width, encoding.code, row.get()); break;
        }
        png_write_row(png, row.get());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

bool write(FILE* out, const uint8_t* pixels, int width, int height, const Rgb* palette, int colours) {
    return write_png(out, pixels, width, height, encoding_for(pixels, width, height, palette, colours));
}

}  // namespace png_file
