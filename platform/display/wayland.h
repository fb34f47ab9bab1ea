// The window on a Wayland compositor, one of the displays the interactive
// programs choose from (choice.cpp), first wherever WAYLAND_DISPLAY or
// WAYLAND_SOCKET is set. The calls mean what display.h says, but for open,
// which leaves saying why it failed to its caller: the X server or the
// terminal may yet show the picture.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/display.h"

namespace wayland_window {

// False where no Wayland window can be shown (no compositor, one that does
// not answer within the bound, or one that went away before the window
// was up), with why saying so in words that follow the program's name.
bool open(const char* title, std::string& why);
void present(const uint8_t* pixels, const Rgb* palette);
int wait_key();
void close();

}  // namespace wayland_window
