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
// The displays, each in a file of its own that only translates pixels and
// keys for its system:
//  - x11.cpp: a desktop window on X11 (xcb);
//  - wayland.cpp: a window on a Wayland compositor, which draws its own
//    title bar;
//  - console.cpp: the Linux console full-screen, through the kernel's mode
//    setting, for a machine with no desktop;
//  - terminal.cpp: the terminal the program was started from, as kitty
//    graphics, sixel or coloured symbols (terminal_caps, terminal_input,
//    terminal_images, symbols, vt_text), for where no window opens;
//  - windows.cpp: a window on Windows (GDI), the Windows build's one display;
//  - png.cpp: headless, the picture written as a PNG to stdout (the
//    snapshot programs);
//  - canvas.cpp: a browser's <canvas>, in the web pages (web/).
// The interactive programs on Linux link choice.cpp, which picks at run
// time among those of the first four the build found the libraries for:
// the window (Wayland's where WAYLAND_DISPLAY or WAYLAND_SOCKET is set,
// then X11's), else the console, else the terminal, unless
// SCREENPLOTS_DISPLAY names one.
//
// What every display does alike is written once, beside them:
//  - fit: where the picture goes in a target of any size, and painting it;
//  - keys: which key ends the wait (modifiers by keysym, virtual key or
//    key code);
//  - ending: what a signal does while a display is up, from the program's
//    start; bounded: every wait on a display's descriptors, bounded or
//    broken by an ending signal;
//  - room: the most memory a buffer of pixels may take, and what a display
//    does when it can't have it;
//  - library: the window libraries, loaded by name only as a window opens;
//  - raw_terminal: keys read from a terminal or the console as typed.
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
