// The headless display: the picture is kept in memory and, when the program
// waits for its key, written as a PNG to standard output.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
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

bool write_png() {
    return png_file::write(stdout, shown_pixels, display::kWidth, display::kHeight, shown_palette, display::kColours);
}
#else
bool output_is_terminal() { return isatty(STDOUT_FILENO); }

// Writes all of bytes to fd. A descriptor made non-blocking by whoever
// shares it (a pipe to a slow reader) is waited on while it is full, for as
// long as its reader is there: one that goes away is a write error.
bool write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out = {fd, POLLOUT, 0};
            if (poll(&out, 1, -1) < 0 && errno != EINTR) return false;
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The PNG is made in memory and then written whole, so that no write of it
// is left to the stream's buffering, which drops what a full non-blocking
// descriptor refused.
bool write_png() {
    char* png = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&png, &size);
    if (!stream) return false;
    const bool made =
        png_file::write(stream, shown_pixels, display::kWidth, display::kHeight, shown_palette, display::kColours);
    const bool written = std::fclose(stream) == 0 && made && write_all(STDOUT_FILENO, png, size);
    const int error = errno;
    std::free(png);
    errno = error;
    return written;
}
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
    if (!write_png()) {
        std::fprintf(stderr, "%s: could not write the PNG to standard output%s%s\n", name, errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        std::exit(1);
    }
    return 0;
}

void close() {}

}  // namespace display
