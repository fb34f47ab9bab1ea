#include "platform/display/png_file.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace png_file {
namespace {

// Which of the 16 colours the picture uses. Most of a picture is long runs,
// so the pixels of an 8-byte word are looked at only when the word differs
// from the one before.
void find_used(const uint8_t* pixels, size_t count, bool used[16]) {
    uint64_t last = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, pixels + i, 8);
        if (i > 0 && word == last) continue;
        last = word;
        for (int k = 0; k < 8; ++k) used[pixels[i + k] & 15] = true;
    }
    for (; i < count; ++i) used[pixels[i] & 15] = true;
}

// One row of pixels packed at the bit depth, leftmost pixel in the high bits,
// each pixel turned into its colour's place in the written palette. The
// depth is a constant so that the loop over a byte's pixels unrolls.
// Eight pixels of one colour, most of a picture, are bytes of that colour's
// place repeated, with no look at each pixel.
template <int depth>
void pack_row(const uint8_t* pixels, int width, const uint8_t code[16], uint8_t* packed) {
    constexpr int per_byte = 8 / depth;
    constexpr uint64_t kEachByte = 0x0101010101010101;
    constexpr unsigned kEachPixel = 0xFF / ((1 << depth) - 1);  // 1 in each pixel's bits
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t word;
        std::memcpy(&word, pixels + x, 8);
        if (word == (word & 0xFF) * kEachByte) {
            std::memset(packed, int(code[word & 15] * kEachPixel), 8 / per_byte);
            packed += 8 / per_byte;
            continue;
        }
        for (int start = x; start < x + 8; start += per_byte) {
            unsigned byte = 0;
            for (int k = 0; k < per_byte; ++k) byte = byte << depth | code[pixels[start + k] & 15];
            *packed++ = uint8_t(byte);
        }
    }
    for (; x < width; x += per_byte) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte; ++k) byte = byte << depth | (x + k < width ? code[pixels[x + k] & 15] : 0);
        *packed++ = uint8_t(byte);
    }
}

// How a picture is written: its colours and the depth that holds them.
struct Encoding {
    int depth = 1;
    int colours = 0;
    Rgb entries[16];
    uint8_t code[16] = {};  // each pixel value's place among the entries
};

// Only the colours the picture uses go into the file, at the smallest bit
// depth that holds them: the programs' pictures use three of the sixteen,
// so two bits a pixel, half of what zlib would otherwise have to compress.
Encoding encoding_for(const uint8_t* pixels, size_t count, const Rgb* palette, int colours) {
    bool used[16] = {};
    find_used(pixels, count, used);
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

// PNG stores every number big-endian.
void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (24 - 8 * i));
}

// A chunk: its length, type and data, and the CRC of type and data.
bool write_chunk(FILE* out, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8], crc[4];
    put32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uLong sum = crc32(0, head + 4, 4);
    if (size) sum = crc32(sum, data, uInt(size));
    put32(crc, uint32_t(sum));
    return std::fwrite(head, 1, 8, out) == 8 && (size == 0 || std::fwrite(data, 1, size, out) == size) &&
           std::fwrite(crc, 1, 4, out) == 4;
}

// As libpng does, the zlib header of a small picture's stream names the
// least window that holds all of it.
void name_least_window(uint8_t* header, size_t data_size) {
    unsigned window = header[0] >> 4, half = 1u << (window + 7);
    if (data_size > 16384 || (header[0] & 0x0f) != Z_DEFLATED || window > 7 || data_size > half) return;
    do {
        half >>= 1;
        --window;
    } while (window > 0 && data_size <= half);
    header[0] = uint8_t((header[0] & 0x0f) | window << 4);
    const unsigned flags = header[1] & 0xe0;
    header[1] = uint8_t(flags + 0x1f - ((header[0] << 8) + flags) % 0x1f);  // the check bits
}

// The compressed rows go out in chunks of 8 KiB, the last one shorter.
constexpr size_t kIdatSize = 8192;

struct Deflater {
    z_stream stream = {};
    bool started = false;
    ~Deflater() {
        if (started) deflateEnd(&stream);
    }
};

// zlib's run-length matching was the fastest setting on the wave picture
// and within 50 us of the fastest on the rose; filtering each row against
// the row above (PNG's "up" filter) adds a few microseconds and makes the
// files a quarter smaller. The levels that compress harder cost
// milliseconds. Run-length matching looks back a single byte, so zlib's
// default window and tables, 256 KiB of pages the kernel clears for every
// run, are cut to 48 KiB: whole runs a few percent shorter, 0.3 MiB less
// memory, files 1 % larger (measured in bench/README.md).
// The file is put together here, byte for byte as libpng did it: libpng's
// checks and per-row work made whole snapshot runs up to 7 % longer.
bool write_png(FILE* out, const uint8_t* pixels, int width, int height, const Encoding& encoding) {
    if (width <= 0 || height <= 0) return false;
    const size_t row_size = (size_t(width) * encoding.depth + 7) / 8;
    // Memory running out is a PNG not written. From malloc, which fails
    // with a null pointer even where no exception can be thrown any more
    // (run_time_file.h).
    const std::unique_ptr<uint8_t, decltype(&std::free)> rows(
        static_cast<uint8_t*>(std::calloc(3 * row_size + 1 + kIdatSize, 1)), &std::free);
    if (!rows) return false;
    uint8_t* row = rows.get();             // this row, packed
    uint8_t* above = row + row_size;       // the row before, zeros above the first
    uint8_t* filtered = above + row_size;  // the filter's type, then the row filtered
    uint8_t* idat = filtered + row_size + 1;

    static const uint8_t kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    uint8_t header[13];
    put32(header, uint32_t(width));
    put32(header + 4, uint32_t(height));
    header[8] = uint8_t(encoding.depth);
    header[9] = 3;  // colours from the palette
    header[10] = header[11] = header[12] = 0;
    uint8_t palette[3 * 16];
    for (int i = 0; i < encoding.colours; ++i) {
        palette[3 * i] = encoding.entries[i].r;
        palette[3 * i + 1] = encoding.entries[i].g;
        palette[3 * i + 2] = encoding.entries[i].b;
    }
    if (std::fwrite(kSignature, 1, 8, out) != 8 || !write_chunk(out, "IHDR", header, sizeof header) ||
        !write_chunk(out, "PLTE", palette, 3 * size_t(encoding.colours)))
        return false;

    // A picture of less than half the window is given a smaller one, as
    // libpng does.
    const size_t data_size = (row_size + 1) * size_t(height);
    int window_bits = 13;
    while (window_bits > 9 && data_size + 262 <= 1u << (window_bits - 1)) --window_bits;
    Deflater z;
    if (deflateInit2(&z.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 5, Z_RLE) != Z_OK) return false;
    z.started = true;
    z.stream.next_out = idat;
    z.stream.avail_out = kIdatSize;
    // "Up", which for a single row is "none", as libpng writes it.
    filtered[0] = height > 1 ? 2 : 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = pixels + size_t(y) * width;
        switch (encoding.depth) {
        case 1: pack_row<1>(source, width, encoding.code, row); break;
        case 2: pack_row<2>(source, width, encoding.code, row); break;
        default: pack_row<4>(source, width, encoding.code, row); break;
        }
        for (size_t i = 0; i < row_size; ++i) filtered[i + 1] = uint8_t(row[i] - above[i]);
        std::swap(row, above);
        z.stream.next_in = filtered;
        z.stream.avail_in = uInt(row_size + 1);
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            const int result = deflate(&z.stream, flush);
            if (result == Z_STREAM_ERROR) return false;
            const bool full = z.stream.avail_out == 0, ended = result == Z_STREAM_END;
            if (full || ended) {
                if (z.stream.total_out <= kIdatSize) name_least_window(idat, data_size);
                if (!write_chunk(out, "IDAT", idat, kIdatSize - z.stream.avail_out)) return false;
                z.stream.next_out = idat;
                z.stream.avail_out = kIdatSize;
            }
            // With room left over, the row is all taken in, or the end written.
            if (!full && (ended || flush == Z_NO_FLUSH)) break;
        }
    }
    return write_chunk(out, "IEND", nullptr, 0) && std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

bool write(FILE* out, const uint8_t* pixels, int width, int height, const Rgb* palette, int colours) {
    return write_png(out, pixels, width, height, encoding_for(pixels, size_t(width) * height, palette, colours));
}

}  // namespace png_file
