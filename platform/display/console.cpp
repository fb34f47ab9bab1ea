// The console display: on every connected output of every card the
// program may drive, a dumb buffer of the output's mode, scanned out on the
// CRTC that shows the console there (or, on an output the console left
// dark, at its preferred mode on a CRTC of its own), with the console
// itself switched to graphics so that its text stays off the screen.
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

#include "platform/display/bounded.h"
#include "platform/display/ending.h"
#include "platform/display/fit.h"
#include "platform/display/keys.h"
#include "platform/display/raw_terminal.h"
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
// Nor more modes than a monitor lists.
constexpr uint32_t kMostModes = 1024;
// A mode larger than this in either direction is not believed.
constexpr uint32_t kLargestSide = 16384;
constexpr int kReleaseSignal = SIGUSR1;
constexpr int kAcquireSignal = SIGUSR2;

const char* program = "";

// An output (the CRTC and the connectors it drives: more than one where
// monitors are cloned), at its mode, and the buffer it shows.
struct Output {
    uint32_t crtc = 0;
    std::vector<uint32_t> connectors;
    drm_mode_modeinfo mode = {};
    uint32_t handle = 0, framebuffer = 0;
    uint32_t width = 0, height = 0, pitch = 0;
    uint8_t* pixels = nullptr;
    size_t size = 0;
};
// A card whose master the program is, and its connected outputs.
struct Card {
    int fd = -1;
    std::vector<Output> outputs;
};
std::vector<Card> cards;
bool away = false;  // switched to another console: the cards are not ours

// Shared with the signal handlers.
termios saved_settings;
char console_path[16];  // /dev/ttyN
int saved_kd_mode = KD_TEXT;
vt_mode saved_vt_mode = {};
volatile sig_atomic_t console_changed = 0;
// The cards' descriptors, for the handlers to let them go.
volatile sig_atomic_t master_cards[kMostCards];
volatile sig_atomic_t master_count = 0;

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
// up again (a session leader's exit would). Letting go sends the child
// SIGHUP and SIGCONT, which must not reach the handlers it inherited (the
// parent's): it blocks every signal, and ends with them pending.
void restore_as_owner() {
    const pid_t child = _Fork();
    if (child == 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);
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
    for (int i = 0; i < master_count; ++i) ioctl(master_cards[i], DRM_IOCTL_DROP_MASTER, 0);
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

bool believable(const drm_mode_modeinfo& mode) {
    return mode.hdisplay > 0 && mode.vdisplay > 0 && mode.hdisplay <= kLargestSide && mode.vdisplay <= kLargestSide;
}

// The CRTC the connector's encoder drives with a mode, as the console left
// it; 0 for none.
uint32_t current_crtc(int card, uint32_t encoder_id, drm_mode_modeinfo& mode) {
    drm_mode_get_encoder encoder = {};
    encoder.encoder_id = encoder_id;
    if (encoder_id == 0 || !call(card, DRM_IOCTL_MODE_GETENCODER, &encoder) || encoder.crtc_id == 0) return 0;
    drm_mode_crtc crtc = {};
    crtc.crtc_id = encoder.crtc_id;
    if (!call(card, DRM_IOCTL_MODE_GETCRTC, &crtc) || !crtc.mode_valid || !believable(crtc.mode)) return 0;
    mode = crtc.mode;
    return crtc.crtc_id;
}

bool used(const std::vector<Output>& outputs, uint32_t crtc) {
    for (const Output& o : outputs)
        if (o.crtc == crtc) return true;
    return false;
}

// A CRTC that one of the connector's encoders can drive and no other output
// uses; 0 for none.
uint32_t free_crtc(int card, const std::vector<uint32_t>& encoders, const std::vector<uint32_t>& crtcs,
                   const std::vector<Output>& outputs) {
    for (uint32_t id : encoders) {
        drm_mode_get_encoder encoder = {};
        encoder.encoder_id = id;
        if (!call(card, DRM_IOCTL_MODE_GETENCODER, &encoder)) continue;
        for (size_t i = 0; i < crtcs.size() && i < 32; ++i)
            if (encoder.possible_crtcs & (1u << i) && !used(outputs, crtcs[i])) return crtcs[i];
    }
    return 0;
}

// The connector's modes and its encoders, as it stands: the kernel gives
// them only with room for all of them.
bool list_connector(int card, uint32_t id, std::vector<drm_mode_modeinfo>& modes, std::vector<uint32_t>& encoders) {
    drm_mode_get_connector connector = {};
    connector.connector_id = id;
    connector.count_modes = 1;
    drm_mode_modeinfo one = {};
    connector.modes_ptr = address(&one);
    if (!call(card, DRM_IOCTL_MODE_GETCONNECTOR, &connector) || connector.count_modes == 0 ||
        connector.count_modes > kMostModes || connector.count_encoders == 0 || connector.count_encoders > kMostObjects)
        return false;
    modes.resize(connector.count_modes);
    encoders.resize(connector.count_encoders);
    connector.modes_ptr = address(modes.data());
    connector.encoders_ptr = address(encoders.data());
    connector.count_props = 0;  // none asked for
    if (!call(card, DRM_IOCTL_MODE_GETCONNECTOR, &connector)) return false;
    // More may have come since: then none were given.
    return connector.count_modes <= modes.size() && connector.count_encoders <= encoders.size();
}

// Every connected output: at the mode the console shows on it, or, where
// the console left it dark (a second card), at its first (preferred) mode
// on a CRTC of its own.
std::vector<Output> find_outputs(int card) {
    std::vector<Output> found;
    drm_mode_card_res counts = {};
    if (!call(card, DRM_IOCTL_MODE_GETRESOURCES, &counts)) return found;
    std::vector<uint32_t> connectors(std::min(counts.count_connectors, kMostObjects));
    std::vector<uint32_t> crtcs(std::min(counts.count_crtcs, kMostObjects));
    drm_mode_card_res resources = {};
    resources.connector_id_ptr = address(connectors.data());
    resources.count_connectors = uint32_t(connectors.size());
    resources.crtc_id_ptr = address(crtcs.data());
    resources.count_crtcs = uint32_t(crtcs.size());
    if (!call(card, DRM_IOCTL_MODE_GETRESOURCES, &resources)) return found;
    // The kernel fills at most what was given; more may have come since.
    connectors.resize(std::min<size_t>(connectors.size(), resources.count_connectors));
    crtcs.resize(std::min<size_t>(crtcs.size(), resources.count_crtcs));
    std::vector<Output> dark;
    std::vector<std::vector<uint32_t>> dark_encoders;
    for (uint32_t id : connectors) {
        // Room for one mode: the kernel then reports the connector as it
        // stands, without probing the monitor again.
        Output o;
        drm_mode_modeinfo one = {};
        drm_mode_get_connector connector = {};
        connector.connector_id = id;
        connector.modes_ptr = address(&one);
        connector.count_modes = 1;
        if (!call(card, DRM_IOCTL_MODE_GETCONNECTOR, &connector) || connector.connection != 1)
            continue;  // 1: connected
        o.connectors = {id};
        o.crtc = current_crtc(card, connector.encoder_id, o.mode);
        const auto clone = std::find_if(found.begin(), found.end(), [&](const Output& f) { return f.crtc == o.crtc; });
        if (o.crtc && clone != found.end()) {
            clone->connectors.push_back(id);
        } else if (o.crtc) {
            found.push_back(o);
        } else {
            // Its modes come preferred first.
            std::vector<drm_mode_modeinfo> modes;
            std::vector<uint32_t> encoders;
            if (!list_connector(card, id, modes, encoders) || !believable(modes[0])) continue;
            o.mode = modes[0];
            dark.push_back(o);
            dark_encoders.push_back(encoders);
        }
    }
    for (size_t i = 0; i < dark.size(); ++i) {
        dark[i].crtc = free_crtc(card, dark_encoders[i], crtcs, found);
        if (dark[i].crtc) found.push_back(dark[i]);
    }
    for (Output& o : found) {
        o.width = o.mode.hdisplay;
        o.height = o.mode.vdisplay;
    }
    return found;
}

// A buffer of the mode's size, 32 bits a pixel, mapped for painting.
bool make_buffer(int card, Output& o) {
    drm_mode_create_dumb dumb = {};
    dumb.width = o.width;
    dumb.height = o.height;
    dumb.bpp = 32;
    if (!call(card, DRM_IOCTL_MODE_CREATE_DUMB, &dumb)) return false;
    o.handle = dumb.handle;
    // The pitch must hold a row, and the size every row; both fit in memory.
    const uint64_t row = uint64_t(o.width) * 4;
    if (dumb.pitch < row || dumb.pitch % 4 != 0 || dumb.size / dumb.pitch < o.height || dumb.size > SIZE_MAX)
        return false;
    o.pitch = dumb.pitch;
    drm_mode_fb_cmd2 framebuffer = {};
    framebuffer.width = o.width;
    framebuffer.height = o.height;
    framebuffer.pixel_format = DRM_FORMAT_XRGB8888;
    framebuffer.handles[0] = o.handle;
    framebuffer.pitches[0] = o.pitch;
    if (!call(card, DRM_IOCTL_MODE_ADDFB2, &framebuffer)) return false;
    o.framebuffer = framebuffer.fb_id;
    drm_mode_map_dumb map = {};
    map.handle = o.handle;
    if (!call(card, DRM_IOCTL_MODE_MAP_DUMB, &map)) return false;
    const size_t size = size_t(uint64_t(o.pitch) * o.height);
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, card, off_t(map.offset));
    if (pixels == MAP_FAILED) return false;
    o.pixels = static_cast<uint8_t*>(pixels);
    o.size = size;
    return true;
}

// The buffers go, and with them the picture from outputs the console left
// dark; the card's console picture comes back once master is let go.
void free_card(Card& c) {
    for (Output& o : c.outputs) {
        if (o.pixels) munmap(o.pixels, o.size);
        if (o.framebuffer) {
            uint32_t id = o.framebuffer;
            call(c.fd, DRM_IOCTL_MODE_RMFB, &id);
        }
        if (o.handle) {
            drm_mode_destroy_dumb dumb = {o.handle};
            call(c.fd, DRM_IOCTL_MODE_DESTROY_DUMB, &dumb);
        }
    }
    if (c.fd >= 0) ::close(c.fd);
    c = Card();
}

void free_cards() {
    master_count = 0;
    for (Card& c : cards) free_card(c);
    cards.clear();
}

// Every card the program may drive (the video group's), whose master it
// can be (no one else's screen is on it), with the outputs connected to it;
// false when there is none.
bool find_cards() {
    for (int n = 0; n < kMostCards; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/dri/card%d", n);
        Card c;
        c.fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (c.fd < 0) continue;
        if (!call(c.fd, DRM_IOCTL_SET_MASTER, nullptr)) {
            free_card(c);
            continue;
        }
        for (Output& o : find_outputs(c.fd)) {
            c.outputs.push_back(o);
            if (!make_buffer(c.fd, c.outputs.back())) c.outputs.pop_back();
        }
        if (c.outputs.empty()) {
            call(c.fd, DRM_IOCTL_DROP_MASTER, nullptr);
            free_card(c);
            continue;
        }
        cards.push_back(c);
        master_cards[master_count] = cards.back().fd;
        master_count = master_count + 1;
    }
    return !cards.empty();
}

void set_master(bool master) {
    for (const Card& c : cards) call(c.fd, master ? DRM_IOCTL_SET_MASTER : DRM_IOCTL_DROP_MASTER, nullptr);
}

// Shows the buffers on their outputs, at their modes; true when one shows.
bool show() {
    bool shown = false;
    for (const Card& c : cards) {
        for (const Output& o : c.outputs) {
            drm_mode_crtc crtc = {};
            crtc.crtc_id = o.crtc;
            crtc.fb_id = o.framebuffer;
            crtc.set_connectors_ptr = address(o.connectors.data());
            crtc.count_connectors = uint32_t(o.connectors.size());
            crtc.mode = o.mode;
            crtc.mode_valid = 1;
            shown |= call(c.fd, DRM_IOCTL_MODE_SETCRTC, &crtc);
        }
    }
    return shown;
}

// Tells the cards the buffers changed: some (virtio-gpu) copy them out
// only when told; the rest need not be.
void flush() {
    for (const Card& c : cards) {
        for (const Output& o : c.outputs) {
            drm_mode_fb_dirty_cmd dirty = {};
            dirty.fb_id = o.framebuffer;
            call(c.fd, DRM_IOCTL_MODE_DIRTYFB, &dirty);
        }
    }
}

// Paints every output at its own fit: the picture, or black.
void paint(const uint8_t* pixels, const uint32_t* colours) {
    const uint32_t black = 0;
    for (const Card& c : cards) {
        for (const Output& o : c.outputs) {
            const fit::Area at = pixels ? fit::place(int(o.width), int(o.height)) : fit::Area{0, 0, 0, 0};
            fit::paint(o.pixels, o.pitch, int(o.width), int(o.height), at, pixels, colours, pixels ? nullptr : &black);
        }
    }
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
    free_cards();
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
    set_master(true);
    if (show()) {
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
        set_master(false);
        if (ioctl(kConsole, VT_RELDISP, 1) == 0) {
            away = true;
        } else {
            set_master(true);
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

// Sleeps until a key, a switch or an ending signal; a deadline of now only
// looks, none waits as long as it takes.
void take_input(const bounded::Deadline* deadline) {
    bounded::Watch console = {kConsole, POLLIN, 0};
    const bounded::Woken woken = bounded::wait(&console, 1, deadline);
    if (woken == bounded::Woken::failed) lost(std::strerror(errno));
    // An ending signal is taken first: a hang-up sends SIGHUP as it closes
    // the console's input.
    if (woken != bounded::Woken::ready || ending::requested()) return;
    // A switch is taken before a key that came with it, so that it is
    // answered before the program ends on that key.
    take_signals();
    if (console.revents & POLLIN) take_keys();
    if (console.revents & (POLLHUP | POLLERR)) lost("it hung up");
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
    if (!find_cards()) return false;
    if (!ending::start(give_back)) {
        release();
        return false;
    }
    for (const int signal : {kReleaseSignal, kAcquireSignal, SIGTSTP, SIGCONT}) ending::watch(signal);
    static const bool restores_at_exit = std::atexit(give_back_at_exit) == 0;
    (void)restores_at_exit;

    keys_settings = raw_terminal::keys(saved_settings, true);
    switching = {};
    switching.mode = VT_PROCESS;
    switching.relsig = kReleaseSignal;
    switching.acqsig = kAcquireSignal;
    paint(nullptr, nullptr);
    if (!take_console() || !show()) {
        release();
        return false;
    }
    return true;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    uint32_t colours[kColours];
    for (int i = 0; i < kColours; ++i) colours[i] = fit::xrgb(palette[i]);
    paint(pixels, colours);
    const bounded::Deadline now(0);
    take_input(&now);
    if (!away) flush();
}

int wait_key() {
    while (!keys::pressed() && !ending::requested()) take_input(nullptr);
    return keys::take();
}

void close() { release(); }

}  // namespace kms_console
