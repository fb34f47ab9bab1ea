// The desktop window, one of the displays the interactive programs choose
// from (display_choice.cpp). The calls mean what display.h says.
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace sdl_window {

bool open(const char* title);
void present(const uint8_t* pixels, const Rgb* palette);
int wait_key();
void close();

}  // namespace sdl_window
