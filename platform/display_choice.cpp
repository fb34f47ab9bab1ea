// The interactive programs' display, chosen at run time among those that
// can show the picture to a person: the window where one opens, else the
// terminal the program was started from. SCREENPLOTS_DISPLAY names one to
// use and no other: window, terminal, or one way of drawing in the
// terminal (kitty, sixel, symbols). Unset or empty, the window comes first.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/display_sdl.h"
#include "platform/display_terminal.h"

namespace {

constexpr const char* kChoiceVariable = "SCREENPLOTS_DISPLAY";

struct Named {
    const char* name;
    terminal::Mode mode;
};
constexpr Named kTerminalChoices[] = {
    {"terminal", terminal::Mode::best},
    {"kitty", terminal::Mode::kitty},
    {"sixel", terminal::Mode::sixel},
    {"symbols", terminal::Mode::symbols},
};

enum class Shown { nothing, window, terminal };
Shown shown = Shown::nothing;

bool open_window(const char* title) {
    if (!sdl_window::open(title)) return false;
    shown = Shown::window;
    return true;
}

bool open_terminal(const char* title, terminal::Mode mode) {
    if (!terminal::open(title, mode)) return false;
    shown = Shown::terminal;
    return true;
}

// Why no window opened matters only when the terminal can't show the
// picture either: standard error is held in a file meanwhile.
FILE* hold_errors(int& saved) {
    saved = -1;
    if (fcntl(STDERR_FILENO, F_GETFD) < 0) return nullptr;
    FILE* held = std::tmpfile();
    if (!held) return nullptr;
    saved = dup(STDERR_FILENO);
    if (saved < 0) {
        std::fclose(held);
        return nullptr;
    }
    std::fflush(stderr);
    dup2(fileno(held), STDERR_FILENO);
    return held;
}

void stop_holding(int saved) {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
}

void let_out(FILE* held) {
    if (!held) return;
    std::rewind(held);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, held)) > 0) std::fwrite(buffer, 1, n, stderr);
    std::fclose(held);
}

bool open_best(const char* title) {
    // Without a terminal on either side (a pipe, cron) only the window can be.
    if (!isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO)) return open_window(title);
    int saved;
    FILE* held = hold_errors(saved);
    const bool window = open_window(title);
    stop_holding(saved);
    if (!window && open_terminal(title, terminal::Mode::best)) {
        if (held) std::fclose(held);
        return true;
    }
    let_out(held);
    return window;
}

}  // namespace

namespace display {

bool open(const char* title) {
    shown = Shown::nothing;
    const char* asked = std::getenv(kChoiceVariable);
    if (!asked || !*asked) return open_best(title);
    if (std::strcmp(asked, "window") == 0) return open_window(title);
    for (const Named& choice : kTerminalChoices)
        if (std::strcmp(asked, choice.name) == 0) return open_terminal(title, choice.mode);
    std::fprintf(stderr, "%s: %s=%s is not a display; use window, terminal, kitty, sixel or symbols\n", title,
                 kChoiceVariable, asked);
    return false;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    if (shown == Shown::window) sdl_window::present(pixels, palette);
    if (shown == Shown::terminal) terminal::present(pixels, palette);
}

int wait_key() {
    if (shown == Shown::window) return sdl_window::wait_key();
    if (shown == Shown::terminal) return terminal::wait_key();
    return 0;
}

void close() {
    if (shown == Shown::window) sdl_window::close();
    if (shown == Shown::terminal) terminal::close();
    shown = Shown::nothing;
}

}  // namespace display
