/*
 * Reads a PNG from a file or from memory into 8-bit RGB through libpng's two-step simplified API,
 * with finish() as the shared second step.
 */
#include "tests/rgb_png.h"

#include <png.h>

namespace {

bool finish(png_image& png, bool begun, RgbImage& image) {
    if (!begun) return false;
    // This must follow the begin call, which fills in the file's own format, and precede
    // PNG_IMAGE_SIZE, which depends on it.
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return false;
    image.width = int(png.width);
    image.height = int(png.height);
    return true;
}

}  // namespace

bool read_rgb_png(const char* path, RgbImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    return finish(png, png_image_begin_read_from_file(&png, path), image);
}

bool decode_rgb_png(const std::string& bytes, RgbImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    return finish(png, png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()), image);
}
