// The headless display: the picture is kept in memory and, when the program
// waits for its key, written as a PNG to standard output.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/display.h"
#include "platform/display/png_file.h"
#include "platform/drawing/program_name.h"

namespace {

const uint8_t* shown_pixels = nullptr;
Rgb shown_palette[display::kColours];

#ifdef _WIN32
// Only the console: the C runtime's isatty says so of NUL too.
bool output_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
#else
bool output_is_terminal() { return isatty(STDOUT_FILENO); }
#endif

}  // namespace

namespace display {

bool open(const char*) {
#ifdef _WIN32
    // Windows' C runtime would write each LF of the PNG as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A closed reader must give a write error we can report, not a silent
    // death by SIGPIPE halfway through the image.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return true;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    shown_pixels = pixels;
    std::memcpy(shown_palette, palette, sizeof shown_palette);
}

// No key can be typed: the picture is written, and the wait is over.
int wait_key() {
    const char* name = program_name();
    if (output_is_terminal()) {
        std::fprintf(stderr, "%s: standard output is a terminal; redirect it to a file: %s > picture.png\n", name,
                     name);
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
