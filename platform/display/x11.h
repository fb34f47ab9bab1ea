// The desktop window on X11, one of the displays the interactive programs
// choose from (choice.cpp). The calls mean what display.h says, but for
// open, which leaves saying why it failed to its caller: the reason matters
// only where no other display can show the picture either.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/display.h"

namespace x11_window {

// False where no window can be shown (no X display, one that refuses the
// program or does not answer within bounded::kLimitMs), with why saying so
// in words that follow the program's name. A display that goes away once
// it has answered ends the program with a message and status 1.
bool open(const char* title, std::string& why);
void present(const uint8_t* pixels, const Rgb* palette);
int wait_key();
void close();

}  // namespace x11_window
