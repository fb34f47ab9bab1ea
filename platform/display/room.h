// Memory for a display's pixels, decided once for every display: the most
// one buffer may take, and what a display does when the memory for a new
// size can't be had. It keeps showing the picture it last showed, sleeps
// as it would (no retry in a loop), and tries again only at the next size,
// so that a window made huge neither spins nor ends the program, and comes
// back whole once it is made smaller.
#pragma once

#include <cstddef>

namespace room {

// The most bytes one buffer of pixels may take: a full-screen window on an
// 8K screen (7680 x 4320) at 4 bytes a pixel, twice over.
constexpr size_t kMostBufferBytes = size_t(7680) * 4320 * 4 * 2;

// The bytes of width x height pixels of `pixel_bytes` each; 0 for an empty
// size, or one over kMostBufferBytes (a size to take as memory not had).
size_t bytes_for(int width, int height, int pixel_bytes);

// The sizes a display has tried to have memory for.
class Tries {
public:
    // False for the size whose memory was last refused: it is not asked for
    // again until the size changes.
    bool worth_trying(int width, int height) const;
    // The memory for that size could not be had.
    void failed(int width, int height);
    // Memory was had: a refused size is worth trying again once it comes back.
    void had();

private:
    int failed_width_ = -1, failed_height_ = -1;
};

}  // namespace room
