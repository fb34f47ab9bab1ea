/*
 * Packs one-byte palette indices into a 4-bit indexed PNG on a stream the caller opened and still
 * has to close.
 */
#include "platform/png_file.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace png_file {

bool write(FILE* out, const uint8_t* pixels, int width, int height, const Rgb* palette, int colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Rows are packed two pixels a byte: 16 colours need only four bits.
    std::vector<uint8_t> row((width + 1) / 2);
    // A libpng error jumps back here, so both structs are freed on that path too; row is built
    // before, so the jump skips no destructor.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color entries[16];
    for (int i = 0; i < colours; ++i) entries[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, entries, colours);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels + size_t(y) * width;
        // The left pixel takes the high nibble: 3 then 10 give 0x3A. An odd width leaves the last
        // low nibble 0.
        for (int x = 0; x < width; x += 2)
            row[x / 2] = uint8_t(src[x] << 4 | (x + 1 < width ? src[x + 1] & 15 : 0));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail only when flushed, a full disk for instance.
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace png_file
