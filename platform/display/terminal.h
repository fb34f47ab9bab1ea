// The terminal the program was started from, one of the displays the
// interactive programs choose from (choice.cpp): for when no window
// can open, as over SSH. The calls mean what display.h says.
#pragma once

#include <cstdint>

#include "platform/display/display.h"

namespace terminal {

// How the picture is drawn: the best the terminal says it offers, or one
// forced.
enum class Mode {
    best,
    kitty,    // kitty's graphics protocol: exact pixels
    sixel,    // sixel graphics: exact but for sixel's percent colour steps
    symbols,  // block symbols in the colours the terminal has: any terminal
};

// Needs standard input and output to be the terminal, in its foreground.
bool open(const char* title, Mode mode);
void present(const uint8_t* pixels, const Rgb* palette);
int wait_key();
void close();

}  // namespace terminal
