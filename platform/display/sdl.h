// The desktop window, one of the displays the interactive programs choose
// from (display_choice.cpp). The calls mean what display.h says, but for
// open, which leaves saying why it failed to its caller: the reason matters
// only where no other display can show the picture either.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/display.h"

namespace sdl_window {

// False where no window can be shown, with why saying so in words that
// follow the program's name. A display that does not answer in time ends
// the program instead, with the not-initialized failure.
bool open(const char* title, std::string& why);
void present(const uint8_t* pixels, const Rgb* palette);
int wait_key();
void close();

}  // namespace sdl_window
