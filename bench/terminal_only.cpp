// The interactive programs' display with no window code at all: the
// terminal alone. What a run in a terminal is measured against
// (window_cost.sh), to see what the window's code costs where it shows
// nothing.
#include "platform/display/display.h"
#include "platform/display/terminal.h"

namespace display {

bool open(const char* title) { return terminal::open(title, terminal::Mode::best); }
void present(const uint8_t* pixels, const Rgb* palette) { terminal::present(pixels, palette); }
int wait_key() { return terminal::wait_key(); }
void close() { terminal::close(); }

}  // namespace display
