// The headless display: the picture is kept in memory and, when the program
// waits for its key, written as a PNG to standard output.
#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/display.h"
#include "platform/display/png_file.h"

namespace {

const uint8_t* shown_pixels = nullptr;
Rgb shown_palette[display::kColours];

}  // namespace

namespace display {

bool open(const char*) {
    // A closed reader must give a write error we can report, not a silent
    // death by SIGPIPE halfway through the image.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    shown_pixels = pixels;
    std::memcpy(shown_palette, palette, sizeof shown_palette);
}

// No key can be typed: the picture is written, and the wait is over.
int wait_key() {
    const char* name = program_invocation_short_name;
    if (isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: standard output is a terminal; redirect it to a file: %s > picture.png\n",
                     name, name);
        std::exit(1);
    }
    errno = 0;
    if (!png_file::write(stdout, shown_pixels, kWidth, kHeight, shown_palette, kColours)) {
        std::fprintf(stderr, "%s: could not write the PNG to standard output%s%s\n", name, errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        std::exit(1);
    }
    return 0;
}

void close() {}

}  // namespace display
