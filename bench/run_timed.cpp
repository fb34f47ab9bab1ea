// Runs a program once and prints on standard output how long it took, in
// microseconds: from just before the program is started until it has
// exited, or, with a window to watch, until the window first shows its
// picture.
//
// usage: run_timed [--output FILE] [--window TITLE | --compositor WINDOW] PROGRAM [ARGUMENT...]
//
// --window TITLE       the program's top-level window on $DISPLAY is titled
//                      TITLE. The X server reports each drawing into it
//                      (the Damage extension); the picture is shown when
//                      the last drawing of the first burst is done, one
//                      that a quiet spell of kSettle follows. Then a key
//                      press sent to the window ends the run, as a user
//                      would.
// --compositor WINDOW  the same for a Wayland program whose compositor
//                      shows its output in X window WINDOW (a number):
//                      the compositor's drawing there shows the program's
//                      picture. The program is then ended with SIGTERM;
//                      dying of it counts as exiting with status 0.
// --output FILE        where the program's standard output goes (/dev/null
//                      when not given).
//
// Every run is bounded: a program still running after kRunLimit is killed.
// Exit status: the program's; 2 when it could not be started, was killed by
// a signal or for its time, or no picture was seen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(20);
// Longer than any pause inside the drawing of one picture (an OpenGL
// renderer's start is the longest seen, some 100 ms), far shorter than the
// wait for a key.
constexpr auto kSettle = std::chrono::milliseconds(300);

// A window can vanish between its map event and our look at it.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool has_title(Display* display, Window window, const char* title) {
    char* name = nullptr;
    bool match = XFetchName(display, window, &name) && name && std::strcmp(name, title) == 0;
    if (name) XFree(name);
    return match;
}

void send_key(Display* display, Window window) {
    XKeyEvent key{};
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XK_a);
    key.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XFlush(display);
}

// What is known of the watched window's drawing.
struct Watch {
    Display* display = nullptr;
    int damage_event = 0;              // the Damage extension's first event code
    const char* title = nullptr;       // --window
    std::vector<Window> windows;       // the program's windows, once mapped
    bool drawn = false;
    Clock::time_point last_drawing;
};

// Handles the X events that have arrived. A renderer may replace the first
// window by another of the same title: each is watched, and keyed.
void take_events(Watch& watch) {
    while (XPending(watch.display)) {
        XEvent event;
        XNextEvent(watch.display, &event);
        if (event.type == MapNotify && watch.title && has_title(watch.display, event.xmap.window, watch.title)) {
            watch.windows.push_back(event.xmap.window);
            XDamageCreate(watch.display, event.xmap.window, XDamageReportRawRectangles);
        } else if (event.type == watch.damage_event + XDamageNotify) {
            watch.drawn = true;
            watch.last_drawing = Clock::now();
        }
    }
}

int usage() {
    std::fputs("usage: run_timed [--output FILE] [--window TITLE | --compositor WINDOW] PROGRAM [ARGUMENT...]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Watch watch;
    Window compositor = None;
    const char* output = "/dev/null";
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (std::strcmp(argv[first], "--window") == 0)
            watch.title = argv[first + 1];
        else if (std::strcmp(argv[first], "--compositor") == 0)
            compositor = Window(std::strtoul(argv[first + 1], nullptr, 0));
        else if (std::strcmp(argv[first], "--output") == 0)
            output = argv[first + 1];
        else
            return usage();
    }
    if (first >= argc || argv[first][0] == '-' || (watch.title && compositor)) return usage();

    const bool watching = watch.title || compositor;
    if (watching) {
        watch.display = XOpenDisplay(nullptr);
        int error_base;
        if (!watch.display || !XDamageQueryExtension(watch.display, &watch.damage_event, &error_base)) {
            std::fputs("run_timed: cannot open the display, or it has no Damage extension\n", stderr);
            return 2;
        }
        XSetErrorHandler(ignore_x_errors);
        if (compositor) {
            watch.windows.push_back(compositor);
            XDamageCreate(watch.display, compositor, XDamageReportRawRectangles);
        } else {
            // Top-level windows are children of the root: without a window
            // manager, their map events reach whoever watches its structure.
            XSelectInput(watch.display, DefaultRootWindow(watch.display), SubstructureNotifyMask);
        }
        XSync(watch.display, False);
        take_events(watch);
        watch.drawn = false;  // the compositor's drawing before the program
    }

    // The child's end arrives as a readable descriptor, so that one poll
    // waits for it, the X server and the time limit together. The child
    // starts with no signal blocked.
    sigset_t child_ended, none;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    sigemptyset(&none);
    sigprocmask(SIG_BLOCK, &child_ended, nullptr);
    const int ended = signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK);
    if (ended < 0) {
        std::perror("run_timed: signalfd");
        return 2;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const Clock::time_point start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[first], &files, &attributes, argv + first, environ) != 0) {
        std::fprintf(stderr, "run_timed: cannot run %s\n", argv[first]);
        return 2;
    }

    int status = 0;
    bool exited = false, picture_taken = false, terminated = false;
    Clock::duration took{};
    while (!exited) {
        const Clock::time_point now = Clock::now();
        if (now - start > kRunLimit) {
            std::fprintf(stderr, "run_timed: %s still running after %lld s; killed\n", argv[first],
                         static_cast<long long>(std::chrono::seconds(kRunLimit).count()));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 2;
        }
        int timeout_ms = 100;
        if (watching) {
            take_events(watch);
            if (watch.drawn && !picture_taken) {
                if (now - watch.last_drawing >= kSettle) {
                    took = watch.last_drawing - start;
                    picture_taken = true;
                    if (compositor) {
                        kill(pid, SIGTERM);
                        terminated = true;
                    } else {
                        for (Window window : watch.windows) send_key(watch.display, window);
                    }
                } else {
                    timeout_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         kSettle - (now - watch.last_drawing))
                                         .count()) + 1;
                }
            }
        }
        pollfd watched[2] = {{ended, POLLIN, 0}, {watching ? ConnectionNumber(watch.display) : -1, POLLIN, 0}};
        poll(watched, 2, timeout_ms);
        signalfd_siginfo info;
        while (read(ended, &info, sizeof info) > 0) {
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (exited && !watching) took = Clock::now() - start;
    }
    close(ended);
    if (watch.display) XCloseDisplay(watch.display);
    if (watching && !picture_taken) {
        std::fprintf(stderr, "run_timed: %s ended before its window showed a picture\n", argv[first]);
        return 2;
    }

    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    // A program that dies of the SIGTERM that ended its run ended as asked.
    if (terminated && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
