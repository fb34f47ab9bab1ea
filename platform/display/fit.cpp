/*
 * Works out the centred area a picture takes in a target, then draws palette-indexed pixels into
 * it. The caller passes the area from place to one of the paint overloads, which share one
 * template over the pixel type. That template clips the area, fills the surroundings if asked,
 * then resamples row by row. No state is kept between calls.
 */
#include "platform/display/fit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/display/display.h"

namespace fit {

using display::kColours;
using display::kHeight;
using display::kWidth;

Area place(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == 0 || height == 0) return {0, 0, 0, 0};
    int w, h;
    if (width >= kWidth && height >= kHeight) {
        // The tighter direction decides: a target three pictures wide and two high gets scale 2,
        // with half a picture's width left on each side.
        const int scale = std::min(width / kWidth, height / kHeight);
        w = kWidth * scale;
        h = kHeight * scale;
    } else if (long(width) * kHeight <= long(height) * kWidth) {
        w = width;
        // A very thin target could round to 0 here; at least 1 keeps the area from being empty.
        h = std::max(1, int(long(width) * kHeight / kWidth));
    } else {
        h = height;
        w = std::max(1, int(long(height) * kWidth / kHeight));
    }
    return {(width - w) / 2, (height - h) / 2, w, h};
}

namespace {

template <typename Pixel>
Pixel* row_at(uint8_t* target, size_t stride, int y) {
    // The stride counts bytes, so it is applied before the cast.
    return reinterpret_cast<Pixel*>(target + stride * size_t(y));
}

template <typename Pixel>
void paint_in(uint8_t* target, size_t stride, int width, int height, const Area& at, const uint8_t* picture,
              const Pixel* colours, const Pixel* black) {
    // Clipped to the target, whatever `at` says.
    const int left = std::clamp(at.left, 0, width), top = std::clamp(at.top, 0, height);
    // The lower bounds left and top keep a clipped-away area empty rather than negative, which the
    // fills below rely on.
    const int right = std::clamp(at.left + at.width, left, width), bottom = std::clamp(at.top + at.height, top, height);
    if (black) {
        for (int y = 0; y < height; ++y) {
            Pixel* row = row_at<Pixel>(target, stride, y);
            if (y < top || y >= bottom) {
                std::fill_n(row, width, *black);
            } else {
                std::fill_n(row, left, *black);
                std::fill(row + right, row + width, *black);
            }
        }
    }
    // Comes after the fill, so an empty area still leaves the target all black; past here at.width
    // and at.height are above 0, as the divisions need.
    if (right <= left || bottom <= top) return;
    // Each target pixel shows the picture pixel under its centre. Each
    // column's source is worked out once; each source row is expanded once
    // and copied to the target rows it covers.
    std::vector<int> column(size_t(right - left));
    for (int x = left; x < right; ++x)
        column[size_t(x - left)] = int((2L * (x - at.left) + 1) * kWidth / (2L * at.width));
    std::vector<Pixel> line(column.size());
    int expanded = -1;
    for (int y = top; y < bottom; ++y) {
        const int source = int((2L * (y - at.top) + 1) * kHeight / (2L * at.height));
        if (source != expanded) {
            const uint8_t* from = picture + size_t(source) * kWidth;
            for (size_t i = 0; i < column.size(); ++i) line[i] = colours[from[column[i]] & (kColours - 1)];
            expanded = source;
        }
        std::memcpy(row_at<Pixel>(target, stride, y) + left, line.data(), line.size() * sizeof line[0]);
    }
}

}  // namespace

void paint(uint8_t* target, size_t stride, int width, int height, const Area& at, const uint8_t* picture,
           const uint32_t* colours, const uint32_t* black) {
    // The type of colours selects Pixel, since the target is plain bytes in each overload.
    paint_in(target, stride, width, height, at, picture, colours, black);
}

void paint(uint8_t* target, size_t stride, int width, int height, const Area& at, const uint8_t* picture,
           const uint16_t* colours, const uint16_t* black) {
    paint_in(target, stride, width, height, at, picture, colours, black);
}

void paint(uint8_t* target, size_t stride, int width, int height, const Area& at, const uint8_t* picture,
           const uint8_t* colours, const uint8_t* black) {
    paint_in(target, stride, width, height, at, picture, colours, black);
}

}  // namespace fit
