// The interactive programs' display, chosen at run time among those that
// can show the picture to a person: the window where one opens, else the
// Linux console full-screen where the program runs on one, else the
// terminal the program was started from. SCREENPLOTS_DISPLAY names one to
// use and no other: window, terminal, or one way of drawing in the
// terminal (kitty, sixel, symbols). Unset or empty, the window comes first.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/console.h"
#include "platform/display/display.h"
#include "platform/display/terminal.h"
#include "platform/display/wayland.h"
#include "platform/display/x11.h"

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

enum class Shown { nothing, wayland, window, console, terminal };
Shown shown = Shown::nothing;

// Where WAYLAND_DISPLAY is set, the compositor's own window comes first;
// where it can't open, both reasons are told should no other display show
// the picture.
bool open_window(const char* title, std::string& why) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string wayland_why;
    if (wayland && *wayland) {
        if (wayland_window::open(title, wayland_why)) {
            shown = Shown::wayland;
            return true;
        }
    }
    if (!x11_window::open(title, why)) {
        if (!wayland_why.empty()) why = wayland_why + "; " + why;
        return false;
    }
    shown = Shown::window;
    return true;
}

bool open_console(const char* title) {
    if (!kms_console::open(title)) return false;
    shown = Shown::console;
    return true;
}

bool open_terminal(const char* title, terminal::Mode mode) {
    if (!terminal::open(title, mode)) return false;
    shown = Shown::terminal;
    return true;
}

void say_why(const char* title, const std::string& why) { std::fprintf(stderr, "%s: %s\n", title, why.c_str()); }

bool only_window(const char* title) {
    std::string why;
    if (open_window(title, why)) return true;
    say_why(title, why);
    return false;
}

// Why no window opened matters only when the terminal can't show the
// picture either. Without a terminal on either side (a pipe, cron) only
// the window can be.
bool open_best(const char* title) {
    if (!isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO)) return only_window(title);
    std::string why;
    if (open_window(title, why) || open_console(title) || open_terminal(title, terminal::Mode::best)) return true;
    say_why(title, why);
    return false;
}

}  // namespace

namespace display {

bool open(const char* title) {
    shown = Shown::nothing;
    const char* asked = std::getenv(kChoiceVariable);
    if (!asked || !*asked) return open_best(title);
    if (std::strcmp(asked, "window") == 0) return only_window(title);
    for (const Named& choice : kTerminalChoices)
        if (std::strcmp(asked, choice.name) == 0) return open_terminal(title, choice.mode);
    std::fprintf(stderr, "%s: %s=%s is not a display; use window, terminal, kitty, sixel or symbols\n", title,
                 kChoiceVariable, asked);
    return false;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    if (shown == Shown::wayland) wayland_window::present(pixels, palette);
    if (shown == Shown::window) x11_window::present(pixels, palette);
    if (shown == Shown::console) kms_console::present(pixels, palette);
    if (shown == Shown::terminal) terminal::present(pixels, palette);
}

int wait_key() {
    if (shown == Shown::wayland) return wayland_window::wait_key();
    if (shown == Shown::window) return x11_window::wait_key();
    if (shown == Shown::console) return kms_console::wait_key();
    if (shown == Shown::terminal) return terminal::wait_key();
    return 0;
}

void close() {
    if (shown == Shown::wayland) wayland_window::close();
    if (shown == Shown::window) x11_window::close();
    if (shown == Shown::console) kms_console::close();
    if (shown == Shown::terminal) terminal::close();
    shown = Shown::nothing;
}

}  // namespace display
