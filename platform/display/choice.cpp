// The interactive programs' display, chosen at run time among those that
// can show the picture to a person: the window where one opens, else the
// Linux console full-screen where the program runs on one, else the
// terminal the program was started from. SCREENPLOTS_DISPLAY names one to
// use and no other: window, terminal, or one way of drawing in the
// terminal (kitty, sixel, symbols). Unset or empty, the window comes first.
// A display whose libraries the build did not find is not in the table,
// and the choice goes without it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/display.h"
#ifdef WITH_CONSOLE
#include "platform/display/console.h"
#endif
#ifdef WITH_TERMINAL
#include "platform/display/terminal.h"
#endif
#ifdef WITH_WAYLAND
#include "platform/display/wayland.h"
#endif
#ifdef WITH_X11
#include "platform/display/x11.h"
#endif

namespace {

constexpr const char* kChoiceVariable = "SCREENPLOTS_DISPLAY";

enum class Kind { window, console, terminal };

// One display: whether it can be tried here at all (null: wherever it is
// built), and its calls. open gives the reason it failed in `why` where it
// has one to give.
struct Display {
    Kind kind;
    bool (*there)();
    bool (*open)(const char* title, std::string& why);
    void (*present)(const uint8_t* pixels, const Rgb* palette);
    int (*wait_key)();
    void (*close)();
};

#ifdef WITH_TERMINAL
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
// The way of drawing in the terminal that the choice asked for.
terminal::Mode terminal_mode = terminal::Mode::best;
#endif

#ifdef WITH_WAYLAND
bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}
// A compositor named, or a connection to one handed over.
bool wayland_there() { return set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET"); }
#endif

// In the order they are tried. Where WAYLAND_DISPLAY or WAYLAND_SOCKET is
// set, the compositor's own window comes first. (A build may have none.)
const std::vector<Display> kDisplays = {
#ifdef WITH_WAYLAND
    {Kind::window, wayland_there, wayland_window::open, wayland_window::present, wayland_window::wait_key,
     wayland_window::close},
#endif
#ifdef WITH_X11
    {Kind::window, nullptr, x11_window::open, x11_window::present, x11_window::wait_key, x11_window::close},
#endif
#ifdef WITH_CONSOLE
    {Kind::console, nullptr, [](const char* title, std::string&) { return kms_console::open(title); },
     kms_console::present, kms_console::wait_key, kms_console::close},
#endif
#ifdef WITH_TERMINAL
    {Kind::terminal, nullptr, [](const char* title, std::string&) { return terminal::open(title, terminal_mode); },
     terminal::present, terminal::wait_key, terminal::close},
#endif
};
const Display* shown = nullptr;

// The first display of `kind` that opens. Where no window opens, the
// reasons of each window tried are told together.
bool open_first(Kind kind, const char* title, std::string& why) {
    for (const Display& display : kDisplays) {
        if (display.kind != kind || (display.there && !display.there())) continue;
        std::string its_why;
        if (display.open(title, its_why)) {
            shown = &display;
            return true;
        }
        if (!its_why.empty()) why += (why.empty() ? "" : "; ") + its_why;
    }
    return false;
}

bool open_window(const char* title, std::string& why) {
    if (open_first(Kind::window, title, why)) return true;
    if (why.empty()) why = "this build opens no window";
    return false;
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
    std::string why, unused;
    if (open_window(title, why) || open_first(Kind::console, title, unused) ||
        open_first(Kind::terminal, title, unused))
        return true;
    say_why(title, why);
    return false;
}

// The names SCREENPLOTS_DISPLAY takes in this build.
std::string choices() {
    std::string names = "window";
#ifdef WITH_TERMINAL
    for (const Named& choice : kTerminalChoices) names += std::string(", ") + choice.name;
#endif
    size_t last = names.rfind(", ");
    if (last != std::string::npos) names.replace(last, 2, " or ");
    return names;
}

}  // namespace

namespace display {

bool open(const char* title) {
    shown = nullptr;
    const char* asked = std::getenv(kChoiceVariable);
#ifdef WITH_TERMINAL
    terminal_mode = terminal::Mode::best;
#endif
    if (!asked || !*asked) return open_best(title);
    if (std::strcmp(asked, "window") == 0) return only_window(title);
#ifdef WITH_TERMINAL
    for (const Named& choice : kTerminalChoices)
        if (std::strcmp(asked, choice.name) == 0) {
            terminal_mode = choice.mode;
            std::string unused;
            return open_first(Kind::terminal, title, unused);
        }
#endif
    std::fprintf(stderr, "%s: %s=%s is not a display; use %s\n", title, kChoiceVariable, asked, choices().c_str());
    return false;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    if (shown) shown->present(pixels, palette);
}

int wait_key() { return shown ? shown->wait_key() : 0; }

void close() {
    if (shown) shown->close();
    shown = nullptr;
}

}  // namespace display
