// Finds a picture, scaled up by a whole factor with each pixel a square,
// pixel for pixel in a screenshot, wherever it is.
//   find_picture <screenshot.png> <picture.png> <scale>
// Prints where its top-left corner is and exits 0, or exits 1.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixel;  // 0xRRGGBB, row by row
};

bool read_png(const char* path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return false;
    png.format = PNG_FORMAT_BGRA;
    image.pixel.resize(size_t(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, image.pixel.data(), 0, nullptr)) return false;
    image.width = int(png.width);
    image.height = int(png.height);
    for (uint32_t& p : image.pixel) p &= 0xffffff;
    return true;
}

bool found_at(const Image& shot, const Image& picture, int scale, int left, int top) {
    for (int y = 0; y < picture.height * scale; ++y) {
        const uint32_t* row = &shot.pixel[size_t(top + y) * shot.width + left];
        const uint32_t* source = &picture.pixel[size_t(y / scale) * picture.width];
        for (int x = 0; x < picture.width * scale; ++x)
            if (row[x] != source[x / scale]) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Image shot, picture;
    const int scale = argc == 4 ? std::atoi(argv[3]) : 0;
    if (scale < 1 || !read_png(argv[1], shot) || !read_png(argv[2], picture)) {
        std::fprintf(stderr, "usage: find_picture <screenshot.png> <picture.png> <scale>\n");
        return 2;
    }
    for (int top = 0; top + picture.height * scale <= shot.height; ++top)
        for (int left = 0; left + picture.width * scale <= shot.width; ++left)
            if (found_at(shot, picture, scale, left, top)) {
                std::printf("%d,%d\n", left, top);
                return 0;
            }
    return 1;
}
