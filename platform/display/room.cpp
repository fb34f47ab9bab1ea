#include "platform/display/room.h"

#include <cstdint>

namespace room {

size_t bytes_for(int width, int height, int pixel_bytes) {
    if (width <= 0 || height <= 0 || pixel_bytes <= 0) return 0;
    // Each factor is below 2^31, so a row fits 64 bits, on 32-bit targets
    // too, where size_t does not; the rows are checked before they multiply.
    const uint64_t row = uint64_t(width) * uint64_t(pixel_bytes);
    if (row > kMostBufferBytes || uint64_t(height) > kMostBufferBytes / row) return 0;
    return size_t(row * uint64_t(height));
}

bool Tries::worth_trying(int width, int height) const { return width != failed_width_ || height != failed_height_; }

void Tries::failed(int width, int height) {
    failed_width_ = width;
    failed_height_ = height;
}

void Tries::had() { failed_width_ = failed_height_ = -1; }

}  // namespace room
