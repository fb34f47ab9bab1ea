// The graphics and console operations: drawing state on top of the
// framebuffer, shown through the display the program links (display.h says
// when and how).
#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/display.h"
#include "platform/drawing/bitmap_font.h"
#include "platform/drawing/driver_file.h"
#include "platform/drawing/frame_clock.h"
#include "platform/drawing/framebuffer.h"
#include "platform/drawing/graphics.h"
#include "platform/drawing/program_name.h"
#include "platform/drawing/stroke_font.h"

namespace {

constexpr const char* kDriverFile = "EGAVGA.BGI";
constexpr const char* kTriplexFile = "TRIP.CHR";
constexpr int kTriplexFont = 1;
using display::kColours;
static_assert(display::kWidth == framebuffer::kWidth && display::kHeight == framebuffer::kHeight,
              "the display shows the framebuffer as it is");
// Drawing longer than a frame is shown, so the window never looks hung.
constexpr auto kFrame = std::chrono::milliseconds(16);
// Pixels of drawing between two looks at the clock.
constexpr long kWorkBetweenClockReads = 1 << 16;

struct State {
    bool in_graphics = false;
    Rgb palette[kColours];
    uint8_t colour = 15;
    uint8_t background = 0;
    // Solid fill in white is what bar uses; nothing here changes it.
    uint8_t fill_colour = 15;
    int font = 0;
    int size = 1;
    int hjust = LEFT_TEXT;
    int vjust = TOP_TEXT;
    bool triplex_tried = false;
    bool triplex_loaded = false;
    stroke_font::Font triplex;
    long next_clock_read = 0;  // the framebuffer's work_done() then
    std::chrono::steady_clock::time_point last_shown;
};

State state;

uint8_t colour_index(int colour) { return uint8_t(colour & (kColours - 1)); }

// What the graphics library does when a program draws without graphics mode.
// The status is what callers go by, so a standard output whose reader has
// gone must not turn it into a death by SIGPIPE (which Windows has not).
[[noreturn]] void not_initialized() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::fputs("\nBGI Error: Graphics not initialized (use 'initgraph')\n\n", stdout);
    std::fflush(stdout);
    std::exit(255);
}

void require_graphics() {
    if (!state.in_graphics) not_initialized();
}

void show() {
    display::present(framebuffer::pixels(), state.palette);
    state.last_shown = frame_clock::now();
}

void after_drawing() {
    const long work = framebuffer::work_done();
    if (work < state.next_clock_read) return;
    state.next_clock_read = work + kWorkBetweenClockReads;
    if (frame_clock::now() - state.last_shown >= kFrame) show();
}

bool triplex_available() {
    if (!state.triplex_tried) {
        state.triplex_tried = true;
        const char* why;
        state.triplex_loaded = stroke_font::load(kTriplexFile, state.triplex, why);
        if (!state.triplex_loaded)
            std::fprintf(stderr, "%s: %s %s; using the built-in font\n", program_name(), kTriplexFile, why);
    }
    return state.triplex_loaded;
}

#ifdef _WIN32
// Windows' C runtime keeps descriptors 0 to 2 for the standard streams
// whether or not they are open: no file opened takes one.
bool standard_descriptors_taken() { return true; }
#else
// A closed standard descriptor is taken by the next file opened (the driver
// file, the X connection), and the program's messages would then go into
// that file. Each closed one gets /dev/null, opened the wrong way round as
// glibc does for privileged programs, so that using it still fails as on a
// closed descriptor: a PNG for a closed standard output is reported unwritten.
bool standard_descriptors_taken() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, which is fd.
        const int null = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null != fd) {
            if (null >= 0) close(null);
            return false;
        }
    }
    return true;
}
#endif

}  // namespace

// The driver is always read from the current directory: the path argument
// is not used, so nothing outside the program picks which file is read.
void initgraph(int16_t* graphdriver, int16_t* graphmode, const char*) {
    if (state.in_graphics) return;
    // First of all, before anything is opened.
    if (!standard_descriptors_taken()) {
        std::fprintf(stderr, "%s: a standard descriptor is closed and /dev/null could not take it: %s\n",
                     program_name(), std::strerror(errno));
        return;
    }
    driver_file::Driver driver;
    const char* why;
    if (!driver_file::load(kDriverFile, driver, why)) {
        std::fprintf(stderr, "%s: %s %s\n", program_name(), kDriverFile, why);
        return;
    }
    const driver_file::Mode* mode = driver_file::find_mode(driver, *graphmode);
    if (driver.number != *graphdriver || !mode || mode->width != framebuffer::kWidth ||
        mode->height != framebuffer::kHeight || mode->colours != kColours) {
        std::fprintf(stderr, "%s: %s offers no %d x %d, %d-colour mode %d for driver %d\n", program_name(), kDriverFile,
                     framebuffer::kWidth, framebuffer::kHeight, kColours, *graphmode, *graphdriver);
        return;
    }
    if (!display::open(program_name())) return;

    state = State();
    for (int i = 0; i < kColours; ++i) state.palette[i] = driver.palette[i];
    state.in_graphics = true;
    framebuffer::clear(0);
    state.next_clock_read = framebuffer::work_done() + kWorkBetweenClockReads;
    state.last_shown = frame_clock::now();
}

void closegraph() {
    require_graphics();
    display::close();
    state.in_graphics = false;
}

// Text is always drawn horizontally; font 1 is the triplex font, every other
// number the built-in font. A triplex font that can't be loaded gives the
// built-in font at size 1, so the text still fits where it was meant to go.
void settextstyle(int font, int, int charsize) {
    require_graphics();
    state.size = charsize < 1 ? 1 : charsize;
    if (font == kTriplexFont && triplex_available()) {
        state.font = kTriplexFont;
    } else {
        state.font = 0;
        if (font == kTriplexFont) state.size = 1;
    }
}

void settextjustify(int horiz, int vert) {
    require_graphics();
    state.hjust = horiz;
    state.vjust = vert;
}

void setbkcolor(int colour) {
    require_graphics();
    state.background = colour_index(colour);
}

void cleardevice() {
    require_graphics();
    framebuffer::clear(state.background);
    after_drawing();
}

void setcolor(int colour) {
    require_graphics();
    state.colour = colour_index(colour);
}

void line(int x1, int y1, int x2, int y2) {
    require_graphics();
    framebuffer::draw_line(x1, y1, x2, y2, state.colour);
    after_drawing();
}

void bar(int left, int top, int right, int bottom) {
    require_graphics();
    framebuffer::fill_rect(left, top, right, bottom, state.fill_colour);
    after_drawing();
}

void outtextxy(int x, int y, const char* text) {
    require_graphics();
    if (!text) return;
    if (state.font == kTriplexFont)
        stroke_font::draw_text(state.triplex, x, y, state.hjust, state.vjust, state.size, text, state.colour);
    else
        bitmap_font::draw_text(x, y, state.hjust, state.vjust, state.size, text, state.colour);
    after_drawing();
}

int getch() {
    require_graphics();
    show();
    return display::wait_key();
}
