// make_icon PICTURE SIZE ICON: the program's picture, as its snapshot
// writes it, shrunk into a square icon of SIZE pixels, its shape kept and
// the bands above and below left transparent. Each icon pixel takes, of
// the colours in its part of the picture, the one farthest from their
// mean: a one-pixel trace or edge stays a line instead of fading into the
// background, as an average would make it; of two as far, the lighter,
// so that a light trace wins over its dark shadow.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<png_byte> pixels;  // RGBA
};

bool read_picture(const char* path, Image& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr);
}

// The colour of the icon pixel covering picture columns [x0, x1) and rows
// [y0, y1), none of them empty.
void shrink_cell(const Image& picture, int x0, int x1, int y0, int y1, png_byte* out) {
    long sum[3] = {};
    const long count = long(x1 - x0) * (y1 - y0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += picture.pixels[4 * (size_t(y) * picture.width + x) + c];
    long farthest = -1, brightest = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const png_byte* pixel = &picture.pixels[4 * (size_t(y) * picture.width + x)];
            long distance = 0;
            for (int c = 0; c < 3; ++c) {
                const long d = pixel[c] * count - sum[c];
                distance += d * d;
            }
            const long brightness = pixel[0] + pixel[1] + pixel[2];
            if (distance > farthest || (distance == farthest && brightness > brightest)) {
                brightest = brightness;
                farthest = distance;
                for (int c = 0; c < 4; ++c) out[c] = pixel[c];
            }
        }
}

Image make_icon(const Image& picture, int size) {
    Image icon;
    icon.width = icon.height = size;
    icon.pixels.assign(size_t(size) * size * 4, 0);
    // The picture's shape, as wide as the icon when it is wider than tall.
    const bool wide = picture.width >= picture.height;
    const int width = wide ? size : size * picture.width / picture.height;
    const int height = wide ? size * picture.height / picture.width : size;
    const int left = (size - width) / 2, top = (size - height) / 2;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const int x0 = i * picture.width / width, x1 = (i + 1) * picture.width / width;
            const int y0 = j * picture.height / height, y1 = (j + 1) * picture.height / height;
            shrink_cell(picture, x0, x1, y0, y1, &icon.pixels[4 * (size_t(top + j) * size + left + i)]);
        }
    return icon;
}

bool write_icon(const char* path, const Image& icon) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(icon.width);
    image.height = png_uint_32(icon.height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path, 0, icon.pixels.data(), 0, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_icon PICTURE SIZE ICON\n");
        return 2;
    }
    Image picture;
    if (!read_picture(argv[1], picture)) {
        std::fprintf(stderr, "make_icon: %s is no readable PNG picture\n", argv[1]);
        return 1;
    }
    const int size = std::atoi(argv[2]);
    // Every icon pixel covers at least one picture pixel.
    if (size < 1 || size > std::max(picture.width, picture.height)) {
        std::fprintf(stderr, "make_icon: %s is no icon size for a %d x %d picture\n", argv[2], picture.width,
                     picture.height);
        return 1;
    }
    if (!write_icon(argv[3], make_icon(picture, size))) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
