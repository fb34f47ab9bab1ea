// The Linux console, full-screen through the kernel's mode setting (DRM/KMS),
// one of the displays the interactive programs choose from
// (choice.cpp): for a machine with no desktop, where the terminal
// display could only draw symbols in the console's text. The calls mean
// what display.h says.
#pragma once

#include <cstdint>

#include "platform/display/display.h"

namespace kms_console {

// False, saying nothing, unless standard input is the active virtual
// console in its foreground and a graphics card takes the picture at its
// current mode: the terminal display is then the one to try.
bool open(const char* title);
void present(const uint8_t* pixels, const Rgb* palette);
int wait_key();
void close();

}  // namespace kms_console
