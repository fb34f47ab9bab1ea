// Where the framebuffer is shown. Two implementations exist, chosen at link
// time: a desktop window and a headless image writer.
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t r, g, b;
};

namespace display {

// False when there is nowhere to show the picture; a line on stderr says why.
bool open(const char* title);
// Shows the kWidth x kHeight indexed picture through the 16-entry palette.
// Also takes in pending input, so a key typed while drawing is remembered.
void present(const uint8_t* pixels, const Rgb* palette);
// Returns once a key ends the wait (a remembered key ends it at once).
void wait_key();
void close();

}  // namespace display
