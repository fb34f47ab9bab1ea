// Runs a program once and prints on standard output how long the run took,
// in microseconds, from just before the program is started until it has
// exited.
//
// usage: run_timed [--key-on-map TITLE] [--output FILE] PROGRAM [ARGUMENT...]
//
// --key-on-map TITLE  ends the run as a user would, but without delay: the
//                     moment a top-level window titled TITLE is mapped on
//                     $DISPLAY, a key press is sent to it. Watching for the
//                     map event, rather than polling for the window, keeps
//                     the reaction time out of the figure.
// --output FILE       where the program's standard output goes (/dev/null
//                     when not given).
//
// Exit status: the program's; 2 when it could not be started, was killed by
// a signal, or no such window appeared within 10 seconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWindowTimeout = std::chrono::seconds(10);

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

// Handles the X events that have arrived; true if a key was sent. Every
// window of that title gets one: a renderer may replace the first window
// by another, and the first one's key is lost with it.
bool keys_sent_on_map(Display* display, const char* title) {
    bool sent = false;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && has_title(display, event.xmap.window, title)) {
            send_key(display, event.xmap.window);
            sent = true;
        }
    }
    return sent;
}

int usage() {
    std::fputs("usage: run_timed [--key-on-map TITLE] [--output FILE] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = nullptr;
    const char* output = "/dev/null";
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (std::strcmp(argv[first], "--key-on-map") == 0)
            title = argv[first + 1];
        else if (std::strcmp(argv[first], "--output") == 0)
            output = argv[first + 1];
        else
            return usage();
    }
    if (first >= argc || argv[first][0] == '-') return usage();

    Display* display = nullptr;
    if (title) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            std::fputs("run_timed: cannot open the display\n", stderr);
            return 2;
        }
        XSetErrorHandler(ignore_x_errors);
        // Top-level windows are children of the root: without a window
        // manager, their map events reach whoever watches its structure.
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
    }

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Clock::time_point start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[first], &files, nullptr, argv + first, environ) != 0) {
        std::fprintf(stderr, "run_timed: cannot run %s\n", argv[first]);
        return 2;
    }

    int status;
    if (title) {
        // Watch the program's exit and the X connection together, so that
        // neither the key nor the end of the run waits for a timeout.
        // (glibc's pidfd_open wrapper lacks C linkage in this release.)
        const int exited = int(syscall(SYS_pidfd_open, pid, 0));
        pollfd watched[2] = {{exited, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        bool key_sent = false;
        for (;;) {
            key_sent = keys_sent_on_map(display, title) || key_sent;
            poll(watched, 2, 100);
            if (watched[0].revents) break;
            if (!key_sent && Clock::now() - start > kWindowTimeout) {
                std::fprintf(stderr, "run_timed: no window titled %s appeared\n", title);
                kill(pid, SIGTERM);
                waitpid(pid, &status, 0);
                return 2;
            }
        }
        close(exited);
    }
    waitpid(pid, &status, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    if (display) XCloseDisplay(display);

    std::printf("%lld\n", static_cast<long long>(took.count()));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
