// Where the picture is shown. This is the page to read first.
//
// How a drawing call reaches the screen:
//  1. A drawing call (line, bar, outtextxy, cleardevice) writes palette
//     indices into the one 640 x 480 framebuffer (framebuffer.h); it never
//     knows where the pixels go.
//  2. The graphics layer (graphics.cpp) hands the whole framebuffer to the
//     display, with the driver file's 16-colour palette, at two moments:
//     when a run of drawing outlasts a frame (so a long drawing never looks
//     hung) and always when the program waits for its key. Never per call.
//  3. The display turns indices into colours through that palette and shows
//     them its own way; a key press it sees, while the program draws or
//     waits, is judged by one rule for every display (keys.h).
//
// The displays, one per build of a program:
//  - x11.cpp: a desktop window on X11 (xcb), sharp at a whole scale;
//  - terminal.cpp: the terminal the program was started from, as
//    kitty graphics, sixel or coloured symbols, for where no window opens;
//  - png.cpp: headless, the picture written as a PNG to stdout;
//  - canvas.cpp: a browser's <canvas>, in the web pages (web/);
// and the interactive programs link choice.cpp, which picks at run
// time among the displays that can be shown to a person.
#pragma once

#include <cstdint>

#include "platform/display/colour.h"

namespace display {

// The picture every display shows: indices below kColours, row by row.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kColours = 16;

// False when there is nowhere to show the picture; a line on stderr says why.
bool open(const char* title);
// Shows the kWidth x kHeight indexed picture through the kColours palette.
// Also takes in pending input, so a key typed while drawing is remembered.
void present(const uint8_t* pixels, const Rgb* palette);
// Returns once a key ends the wait (a remembered key ends it at once), with
// the key's character, 0 when it has none.
int wait_key();
void close();

}  // namespace display
