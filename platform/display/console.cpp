// The console display: a dumb buffer of the current mode's size, scanned
// out on the CRTC that shows the console, with the console itself switched
// to graphics so that its text stays off the screen.
//
// Only the kernel's ioctls are used (libdrm's headers, not its library),
// and everything the kernel answers is checked before use.
//
// The keyboard stays in its translated mode: a modifier alone sends no
// bytes, so any byte is a key; and the kernel goes on switching consoles
// on Ctrl+Alt+Fn, which it would not in a raw mode. The console tells of a
// switch by signals (VT_PROCESS): SIGUSR1 asks to let the screen go,
// SIGUSR2 says it is back. They, and a stop (SIGTSTP, which gives the
// console back while it lasts) and its continuing (SIGCONT), are watched
// through the ending signals' wake descriptor (ending.h); the switch itself
// is made in the wait, between draws. The kernel takes any SIGUSR2 as
// "back", so the console shown is asked which it is.
//
// What it changes it gives back on every way out: the console's text
// mode, its switching mode and its terminal settings. A close, an exit
// without one, and a signal that ends the program all restore them, also
// after the session hung up (through the console opened again by its
// path); the signal path (give_back) is async-signal-safe.
#include "platform/display/console.h"

#include <drm.h>
#include <drm_fourcc.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/display/ending.h"
#include "platform/display/fit.h"
#include "platform/display/keys.h"
#include "platform/display/terminal_input.h"

namespace {

using display::kColours;

constexpr int kConsole = STDIN_FILENO;
// The virtual consoles' device major, and their highest number.
constexpr unsigned kTtyMajor = 4;
constexpr unsigned kLastConsole = 63;
// /dev/dri/card0 and on; a machine has a few at most.
constexpr int kMostCards = 16;
// More outputs than any card has are not believed.
constexpr uint32_t kMostObjects = 64;
// A mode larger than this in either direction is not believed.
constexpr uint32_t kLargestSide = 16384;
constexpr int kReleaseSignal = SIGUSR1;
constexpr int kAcquireSignal = SIGUSR2;

const char* program = "";

// The card and what shows the picture on it.
struct Screen {
    int card = -1;
    uint32_t crtc = 0, connector = 0;
    drm_mode_modeinfo mode = {};
    uint32_t handle = 0, framebuffer = 0;
    uint32_t width = 0, height = 0, pitch = 0;
    uint8_t* pixels = nullptr;
    size_t size = 0;
};
Screen screen;
bool away = false;  // switched to another console: the card is not ours

// Shared with the signal handlers.
termios saved_settings;
char console_path[16];  // /dev/ttyN
int saved_kd_mode = KD_TEXT;
vt_mode saved_vt_mode = {};
volatile sig_atomic_t console_changed = 0;
volatile sig_atomic_t master_card = -1;

// What the console is switched to while the picture shows.
termios keys_settings;
vt_mode switching;
unsigned console_number = 0;

// Async-signal-safe from here to the handlers' end.

// 0 when the console took back its switching, its text and its settings
// through `fd`; else the first failure's errno.
int restore_console(int fd) {
    int failure = 0;
    if (ioctl(fd, VT_SETMODE, &saved_vt_mode) != 0) failure = errno;
    if (ioctl(fd, KDSETMODE, saved_kd_mode) != 0 && !failure) failure = errno;
    if (tcsetattr(fd, TCSANOW, &saved_settings) != 0 && !failure) failure = errno;
    return failure;
}

// The kernel lets only the console's owner (a process whose controlling
// terminal it is) or root set its modes; after the session hung up, the
// program is neither. A child of a session of its own becomes the owner as
// it opens the console, restores it, and lets go of it without hanging it
// up again (a session leader's exit would).
void restore_as_owner() {
    const pid_t child = _Fork();
    if (child == 0) {
        struct sigaction ignored = {};
        ignored.sa_handler = SIG_IGN;
        sigemptyset(&ignored.sa_mask);
        sigaction(SIGHUP, &ignored, nullptr);  // letting go of the console sends it
        if (setsid() < 0) _exit(1);
        const int fd = ::open(console_path, O_RDWR | O_CLOEXEC);
        if (fd < 0) _exit(1);
        const int failure = restore_console(fd);
        ioctl(fd, TIOCNOTTY);
        _exit(failure ? 1 : 0);
    }
    if (child < 0) return;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void give_back() {
    if (!console_changed) return;
    console_changed = 0;
    // Without master, the console's own picture can take the screen again.
    if (master_card >= 0) ioctl(master_card, DRM_IOCTL_DROP_MASTER, 0);
    // Standard input answers EIO once the session hung up (its login shell
    // ended): the console itself is still there, by its path.
    if (restore_console(kConsole) != EIO) return;
    const int fd = ::open(console_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    const int failure = restore_console(fd);
    ::close(fd);
    if (failure == EPERM) restore_as_owner();
}

// End of the async-signal-safe part.

void give_back_at_exit() { give_back(); }

template <typename T>
uint64_t address(T* p) {
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

bool call(int fd, unsigned long request, void* argument) {
    for (;;) {
        if (ioctl(fd, request, argument) == 0) return true;
        if (errno != EINTR && errno != EAGAIN) return false;
    }
}

// The connected connector whose encoder drives a CRTC with a mode: the
// output the console shows on, at the mode it has.
bool find_output(int card, Screen& s) {
    drm_mode_card_res counts = {};
    if (!call(card, DRM_IOCTL_MODE_GETRESOURCES, &counts)) return false;
    std::vector<uint32_t> connectors(std::min(counts.count_connectors, kMostObjects));
    drm_mode_card_res resources = {};
    resources.connector_id_ptr = address(connectors.data());
    resources.count_connectors = uint32_t(connectors.size());
    if (!call(card, DRM_IOCTL_MODE_GETRESOURCES, &resources)) return false;
    // The kernel fills at most what was given; more may have come since.
    connectors.resize(std::min<size_t>(connectors.size(), resources.count_connectors));
    for (uint32_t id : connectors) {
        // One mode's room: the kernel then reports the connector as it
        // stands, without probing the monitor again.
        drm_mode_modeinfo one = {};
        drm_mode_get_connector connector = {};
        connector.connector_id = id;
        connector.modes_ptr = address(&one);
        connector.count_modes = 1;
        if (!call(card, DRM_IOCTL_MODE_GETCONNECTOR, &connector)) continue;
        if (connector.connection != 1 || connector.encoder_id == 0) continue;  // 1: connected
        drm_mode_get_encoder encoder = {};
        encoder.encoder_id = connector.encoder_id;
        if (!call(card, DRM_IOCTL_MODE_GETENCODER, &encoder) || encoder.crtc_id == 0) continue;
        drm_mode_crtc crtc = {};
        crtc.crtc_id = encoder.crtc_id;
        if (!call(card, DRM_IOCTL_MODE_GETCRTC, &crtc) || !crtc.mode_valid) continue;
        const drm_mode_modeinfo& mode = crtc.mode;
        if (mode.hdisplay == 0 || mode.vdisplay == 0 || mode.hdisplay > kLargestSide || mode.vdisplay > kLargestSide)
            continue;
        s.connector = id;
        s.crtc = crtc.crtc_id;
        s.mode = mode;
        s.width = mode.hdisplay;
        s.height = mode.vdisplay;
        return true;
    }
    return false;
}

// A buffer of the mode's size, 32 bits a pixel, mapped for painting.
bool make_buffer(int card, Screen& s) {
    drm_mode_create_dumb dumb = {};
    dumb.width = s.width;
    dumb.height = s.height;
    dumb.bpp = 32;
    if (!call(card, DRM_IOCTL_MODE_CREATE_DUMB, &dumb)) return false;
    s.handle = dumb.handle;
    // The pitch must hold a row, and the size every row; both fit in memory.
    const uint64_t row = uint64_t(s.width) * 4;
    if (dumb.pitch < row || dumb.pitch % 4 != 0 || dumb.size / dumb.pitch < s.height || dumb.size > SIZE_MAX)
        return false;
    s.pitch = dumb.pitch;
    drm_mode_fb_cmd2 framebuffer = {};
    framebuffer.width = s.width;
    framebuffer.height = s.height;
    framebuffer.pixel_format = DRM_FORMAT_XRGB8888;
    framebuffer.handles[0] = s.handle;
    framebuffer.pitches[0] = s.pitch;
    if (!call(card, DRM_IOCTL_MODE_ADDFB2, &framebuffer)) return false;
    s.framebuffer = framebuffer.fb_id;
    drm_mode_map_dumb map = {};
    map.handle = s.handle;
    if (!call(card, DRM_IOCTL_MODE_MAP_DUMB, &map)) return false;
    const size_t size = size_t(uint64_t(s.pitch) * s.height);
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, card, off_t(map.offset));
    if (pixels == MAP_FAILED) return false;
    s.pixels = static_cast<uint8_t*>(pixels);
    s.size = size;
    return true;
}

void free_screen(Screen& s) {
    if (s.pixels) munmap(s.pixels, s.size);
    if (s.framebuffer) {
        uint32_t id = s.framebuffer;
        call(s.card, DRM_IOCTL_MODE_RMFB, &id);
    }
    if (s.handle) {
        drm_mode_destroy_dumb dumb = {s.handle};
        call(s.card, DRM_IOCTL_MODE_DESTROY_DUMB, &dumb);
    }
    if (s.card >= 0) ::close(s.card);
    s = Screen();
}

// A card the program may drive (the video group's), whose master it can
// be (no one else's screen is on it), with an output at a mode.
bool find_screen(Screen& s) {
    for (int n = 0; n < kMostCards; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/dri/card%d", n);
        s.card = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (s.card < 0) continue;
        if (call(s.card, DRM_IOCTL_SET_MASTER, nullptr) && find_output(s.card, s) && make_buffer(s.card, s))
            return true;
        free_screen(s);
    }
    return false;
}

// Shows the buffer on the output, at the mode it had.
bool show() {
    drm_mode_crtc crtc = {};
    crtc.crtc_id = screen.crtc;
    crtc.fb_id = screen.framebuffer;
    crtc.set_connectors_ptr = address(&screen.connector);
    crtc.count_connectors = 1;
    crtc.mode = screen.mode;
    crtc.mode_valid = 1;
    return call(screen.card, DRM_IOCTL_MODE_SETCRTC, &crtc);
}

// Tells the card the buffer changed: some (virtio-gpu) copy it out only
// when told; the rest need not be.
void flush() {
    drm_mode_fb_dirty_cmd dirty = {};
    dirty.fb_id = screen.framebuffer;
    call(screen.card, DRM_IOCTL_MODE_DIRTYFB, &dirty);
}

bool is_active_console() {
    struct stat console;
    if (fstat(kConsole, &console) != 0 || !S_ISCHR(console.st_mode)) return false;
    const unsigned number = minor(console.st_rdev);
    if (major(console.st_rdev) != kTtyMajor || number < 1 || number > kLastConsole) return false;
    console_number = number;
    std::snprintf(console_path, sizeof console_path, "/dev/tty%u", number);
    vt_stat state = {};
    int kd_mode = 0;
    return ioctl(kConsole, VT_GETSTATE, &state) == 0 && ioctl(kConsole, KDGETMODE, &kd_mode) == 0 &&
           state.v_active == number && tcgetpgrp(kConsole) == getpgrp();
}

// Everything back as it was, the ending signals last.
void release() {
    // The console first: while it is ours, no switch can come.
    give_back();
    free_screen(screen);
    master_card = -1;
    ending::finish();
}

[[noreturn]] void lost(const char* why) {
    release();
    std::fprintf(stderr, "%s: the console is gone (%s)\n", program, why);
    std::exit(1);
}

bool shown_now() {
    vt_stat state = {};
    return ioctl(kConsole, VT_GETSTATE, &state) == 0 && state.v_active == console_number;
}

// The card again, and the picture on it.
void take_screen() {
    if (call(screen.card, DRM_IOCTL_SET_MASTER, nullptr) && show()) {
        flush();
        away = false;
    }
}

// Keys as they are typed, the console in graphics, its switches told by
// signal. Only from the foreground: a job continued in the background
// leaves the console to the shell until it is brought back (fg).
bool take_console() {
    if (tcgetpgrp(kConsole) != getpgrp()) return false;
    console_changed = 1;
    return tcsetattr(kConsole, TCSANOW, &keys_settings) == 0 && ioctl(kConsole, KDSETMODE, KD_GRAPHICS) == 0 &&
           ioctl(kConsole, VT_SETMODE, &switching) == 0;
}

// Another console is asked for: the card goes to whoever shows it; or
// this one is back: the picture is shown again. A switch that is not
// asked for (a stray signal, or this console not the one shown) changes
// nothing. A stop gave the console back (ending's SIGTSTP); continued,
// the program takes it again, the screen only if its console is shown.
void take_signals() {
    ending::drain();
    if (ending::noted(kReleaseSignal)) {
        call(screen.card, DRM_IOCTL_DROP_MASTER, nullptr);
        if (ioctl(kConsole, VT_RELDISP, 1) == 0) {
            away = true;
        } else if (call(screen.card, DRM_IOCTL_SET_MASTER, nullptr)) {
            show();
        }
    }
    if (ending::noted(kAcquireSignal) && shown_now()) {
        ioctl(kConsole, VT_RELDISP, VT_ACKACQ);
        take_screen();
    }
    const bool stopped = ending::noted(SIGTSTP), continued = ending::noted(SIGCONT);
    if ((stopped || continued) && !console_changed) {
        away = true;
        if (take_console() && shown_now()) take_screen();
    }
}

// Takes in what was typed: each byte comes from a key, for nothing else
// writes to the console's input.
void take_keys() {
    unsigned char typed[64];
    const ssize_t n = read(kConsole, typed, sizeof typed);
    if (n > 0) {
        const terminal_input::Event e = terminal_input::next(typed, size_t(n), false);
        keys::note({false, false, e.kind == terminal_input::Kind::key ? e.character : 0});
    } else if (n == 0) {
        lost("it hung up");
    } else if (errno != EINTR && errno != EAGAIN) {
        lost(std::strerror(errno));
    }
}

// Sleeps until a key, a switch or an ending signal; timeout_ms 0 only
// looks.
void take_input(int timeout_ms) {
    pollfd ready[2] = {{kConsole, POLLIN, 0}, {ending::wake_fd(), POLLIN, 0}};
    const int n = poll(ready, 2, timeout_ms);
    if (n < 0 && errno != EINTR) lost(std::strerror(errno));
    // An ending signal is taken first: a hang-up sends SIGHUP as it closes
    // the console's input.
    if (n <= 0 || ending::requested()) return;
    if (ready[1].revents) take_signals();
    if (ready[0].revents & POLLIN) take_keys();
    if (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) lost("it hung up");
}

}  // namespace

namespace kms_console {

bool open(const char* title) {
    program = title;
    keys::reset();
    away = false;
    if (!is_active_console()) return false;
    if (tcgetattr(kConsole, &saved_settings) != 0 || ioctl(kConsole, KDGETMODE, &saved_kd_mode) != 0 ||
        ioctl(kConsole, VT_GETMODE, &saved_vt_mode) != 0)
        return false;
    if (!find_screen(screen)) return false;
    if (!ending::start(give_back)) {
        release();
        return false;
    }
    for (const int signal : {kReleaseSignal, kAcquireSignal, SIGTSTP, SIGCONT}) ending::watch(signal);
    static const bool restores_at_exit = std::atexit(give_back_at_exit) == 0;
    (void)restores_at_exit;

    // Keys as they are typed, unechoed, Ctrl+C among them.
    keys_settings = saved_settings;
    keys_settings.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    keys_settings.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    keys_settings.c_cc[VMIN] = 1;
    keys_settings.c_cc[VTIME] = 0;
    switching = {};
    switching.mode = VT_PROCESS;
    switching.relsig = kReleaseSignal;
    switching.acqsig = kAcquireSignal;
    master_card = screen.card;
    const uint32_t black = 0;
    fit::paint(screen.pixels, screen.pitch, int(screen.width), int(screen.height), {0, 0, 0, 0}, nullptr, nullptr,
               &black);
    if (!take_console() || !show()) {
        release();
        return false;
    }
    return true;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    uint32_t colours[kColours];
    for (int i = 0; i < kColours; ++i)
        colours[i] = uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
    const fit::Area at = fit::place(int(screen.width), int(screen.height));
    fit::paint(screen.pixels, screen.pitch, int(screen.width), int(screen.height), at, pixels, colours, nullptr);
    take_input(0);
    if (!away) flush();
}

int wait_key() {
    while (!keys::pressed() && !ending::requested()) take_input(-1);
    return keys::take();
}

void close() { release(); }

}  // namespace kms_console
