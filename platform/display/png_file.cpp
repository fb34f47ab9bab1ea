#include "platform/display/png_file.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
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
// each pixel turned into its colour's place in the written palette, and
// filtered Up: packed holds the row above packed (above is null for the
// first row, and packed zeros), and is made this row; up, zeros on entry,
// gets each byte less the one above it. The words that equal the ones above
// are left as they are. The depth is a constant so that the loop over a
// byte's pixels unrolls. Eight pixels of one colour are bytes of that
// colour's place repeated.
template <int depth>
void pack_row(const uint8_t* pixels, const uint8_t* above, int width, const uint8_t code[16], uint8_t* packed,
              uint8_t* up) {
    constexpr int per_byte = 8 / depth;
    constexpr uint64_t kEachByte = 0x0101010101010101;
    constexpr unsigned kEachPixel = 0xFF / ((1 << depth) - 1);  // 1 in each pixel's bits
    each_changed_word(pixels, above, width, [&](int x) {
        const uint64_t word = word_at(pixels + x);
        uint8_t* out = packed + x / per_byte;
        uint8_t* difference = up + x / per_byte;
        if (word == (word & 0xFF) * kEachByte) {
            const uint8_t byte = uint8_t(code[word & 15] * kEachPixel);
            for (int i = 0; i < 8 / per_byte; ++i) {
                difference[i] = uint8_t(byte - out[i]);
                out[i] = byte;
            }
            return;
        }
        for (int start = x; start < x + 8; start += per_byte) {
            unsigned byte = 0;
            for (int k = 0; k < per_byte; ++k) byte = byte << depth | code[pixels[start + k] & 15];
            *difference++ = uint8_t(byte - *out);
            *out++ = uint8_t(byte);
        }
    });
    for (int x = width / 8 * 8; x < width; x += per_byte) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte; ++k) byte = byte << depth | (x + k < width ? code[pixels[x + k] & 15] : 0);
        up[x / per_byte] = uint8_t(byte - packed[x / per_byte]);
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

// libpng's own reports would print its words on standard error; a failure
// is the caller's to report, in the program's words.
[[noreturn]] void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// libpng writes the file: its signature, header, palette and chunks. The
// rows' data is filtered here and compressed by zlib, because only the
// packing knows which bytes repeat the row above: their Up-filtered bytes
// are zeros, with no look at them. The rows go to zlib in batches rather
// than one call a row. Whole runs are 3 to 4 % shorter than through
// libpng's row writer, with the same bytes (bench/README.md). Every row is
// filtered Up, the first against a row of zeros, and the compressed data is
// cut into IDAT chunks of the size libpng's row writer gives them.
constexpr size_t kChunk = 8192;
constexpr size_t kBatch = 4096;  // bytes of filtered rows a call to zlib, at least a row

struct Compressor {
    z_stream zlib{};
    bool ready = false;

    // zlib's run-length matching was the fastest setting on the wave
    // picture and within 50 us of the fastest on the rose; the Up filter
    // makes the files a quarter smaller. The levels that compress harder
    // cost milliseconds. Run-length matching looks back a single byte, so
    // zlib's default window and tables, 256 KiB of pages the kernel clears
    // for every run, are cut to 48 KiB: whole runs a few percent shorter,
    // 0.3 MiB less memory, files 1 % larger.
    Compressor() { ready = deflateInit2(&zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 13, 5, Z_RLE) == Z_OK; }
    ~Compressor() {
        if (ready) deflateEnd(&zlib);
    }
};

// Compresses size bytes, and ends the data when last, handing each full
// chunk of output (and the last part) to libpng as an IDAT chunk.
bool compress(png_structp png, Compressor& compressor, uint8_t* chunk, const uint8_t* bytes, size_t size,
              bool last) {
    z_stream& zlib = compressor.zlib;
    zlib.next_in = const_cast<uint8_t*>(bytes);
    zlib.avail_in = unsigned(size);
    for (;;) {
        const int status = deflate(&zlib, last ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return false;
        if (zlib.avail_out == 0 || (status == Z_STREAM_END && zlib.avail_out < kChunk)) {
            png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), chunk, kChunk - zlib.avail_out);
            zlib.next_out = chunk;
            zlib.avail_out = kChunk;
        }
        if (status == Z_STREAM_END || (!last && zlib.avail_in == 0 && zlib.avail_out > 0)) return true;
    }
}

bool write_png(FILE* out, const uint8_t* pixels, int width, int height, const Encoding& encoding) {
    const size_t row_bytes = (size_t(width) * encoding.depth + 7) / 8;
    const size_t rows_a_batch = std::max<size_t>(1, kBatch / (row_bytes + 1));
    // The packed row above (zeros above the first), the batch of filtered
    // rows, each after its filter byte, and the chunk being filled.
    // Memory running out is a PNG not written, as it is inside libpng. From
    // malloc, which fails with a null pointer even where no exception can be
    // thrown any more (run_time_file.h).
    const std::unique_ptr<uint8_t, decltype(&std::free)> buffers(
        static_cast<uint8_t*>(std::calloc(row_bytes + rows_a_batch * (row_bytes + 1) + kChunk, 1)), &std::free);
    Compressor compressor;
    if (!buffers || !compressor.ready) return false;
    uint8_t* packed = buffers.get();
    uint8_t* batch = packed + row_bytes;
    uint8_t* chunk = batch + rows_a_batch * (row_bytes + 1);
    compressor.zlib.next_out = chunk;
    compressor.zlib.avail_out = kChunk;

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
    png_write_info(png, info);
    bool written = true;
    size_t batched = 0;
    for (int y = 0; y < height && written; ++y) {
        const uint8_t* source = pixels + size_t(y) * width;
        const uint8_t* above = y > 0 ? source - width : nullptr;
        uint8_t* row = batch + batched * (row_bytes + 1);
        row[0] = PNG_FILTER_VALUE_UP;
        std::memset(row + 1, 0, row_bytes);
        switch (encoding.depth) {
        case 1: pack_row<1>(source, above, width, encoding.code, packed, row + 1); break;
        case 2: pack_row<2>(source, above, width, encoding.code, packed, row + 1); break;
        default: pack_row<4>(source, above, width, encoding.code, packed, row + 1); break;
        }
        if (++batched == rows_a_batch || y == height - 1) {
            written = compress(png, compressor, chunk, batch, batched * (row_bytes + 1), y == height - 1);
            batched = 0;
        }
    }
    if (written) png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return written && std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

bool write(FILE* out, const uint8_t* pixels, int width, int height, const Rgb* palette, int colours) {
    return write_png(out, pixels, width, height, encoding_for(pixels, width, height, palette, colours));
}

}  // namespace png_file
