// The interactive programs' display, chosen at run time among those that
// can show the picture to a person. SCREENPLOTS_DISPLAY names one to use
// and no other; unset or empty, the window is tried first.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/display_sdl.h"

namespace {

constexpr const char* kChoiceVariable = "SCREENPLOTS_DISPLAY";

}  // namespace

namespace display {

bool open(const char* title) {
    const char* asked = std::getenv(kChoiceVariable);
    if (asked && *asked && std::strcmp(asked, "window") != 0) {
        std::fprintf(stderr, "%s: %s=%s is not a display; use window\n", title, kChoiceVariable, asked);
        return false;
    }
    return sdl_window::open(title);
}

void present(const uint8_t* pixels, const Rgb* palette) { sdl_window::present(pixels, palette); }

int wait_key() { return sdl_window::wait_key(); }

void close() { sdl_window::close(); }

}  // namespace display
