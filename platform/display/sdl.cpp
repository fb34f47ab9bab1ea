// The desktop window, on X11 or natively on Wayland. The indexed picture is
// converted in one pass through the palette and the largest whole scale that
// fits, centred on black, into pixels at the window's own size in output
// pixels: on X11 the window's surface (the X server's shared memory), on
// Wayland, where SDL has no such surface, a texture the renderer copies one
// to one. Nothing is scaled after that, so the pixels stay sharp.
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#if SDL_VIDEO_DRIVER_X11
#include <X11/Xutil.h>
#include <X11/keysym.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Wayland's own calls, to sleep on its connection, where SDL has Wayland.
#if defined(SDL_VIDEO_DRIVER_WAYLAND) && __has_include(<wayland-client.h>)
#define WITH_WAYLAND 1
#include <wayland-client.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/sdl.h"
#include "platform/display/keys.h"

namespace {

using display::kColours;
using display::kHeight;
using display::kWidth;

// Room left on the usable desktop for the title bar and borders, which are
// not known before the window exists.
constexpr int kDecorationWidth = 16;
constexpr int kDecorationHeight = 64;
// The key wait sleeps on the window system's connection itself (the X
// socket, the Wayland display's), not in SDL's blocking wait: SDL 2.26's
// wait wakes itself with a message sent to the window over a second X
// connection, which can arrive after close() has destroyed the window; the
// X error then ends the program with status 1. The sleep ends on any event,
// and SIGINT and SIGTERM break it too; the timeout is a net for a signal
// that comes just before it starts.
constexpr int kWaitTimeoutMs = 100;
// Without a connection to sleep on (another video driver), the wait polls
// at this interval.
constexpr Uint32 kPollIntervalMs = 10;

// Keys that change what other keys mean: pressed alone they are not the key
// the program waits for.
constexpr SDL_Scancode kModifierKeys[] = {
    SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL,    SDL_SCANCODE_RCTRL,
    SDL_SCANCODE_LALT,   SDL_SCANCODE_RALT,   SDL_SCANCODE_LGUI,     SDL_SCANCODE_RGUI,
    SDL_SCANCODE_MODE,   SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK,
};

SDL_Window* window = nullptr;
// Where the window has no surface of its own (Wayland): a renderer, and a
// texture at the renderer's output size.
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int texture_width = 0, texture_height = 0;
// The picture last shown, so exposure and resizing can redraw it; black
// until the first one arrives.
uint8_t shown[kWidth * kHeight];
Rgb shown_palette[kColours];
// The pixels whose letterbox is painted: a present then paints only the
// picture's part. The window's surface is made anew when the window is
// resized; the texture is ours.
const void* painted = nullptr;
int painted_width = 0, painted_height = 0;
int x_connection = -1;  // the X server's socket, where there is one
#if WITH_WAYLAND
wl_display* wayland = nullptr;  // the Wayland display, where there is one
#endif
bool quit_requested = false;
// Text that comes with an auto-repeated key press is a repeat too.
bool last_was_repeat = false;

// Opening and closing the display each end within this time: a display that
// accepts the connection and never answers, or an authority file that
// never ends, would otherwise hold the program for ever.
constexpr int kStepLimitSeconds = 5;
// What the graphics layer prints when the program draws with no display,
// as it would had the open returned.
constexpr char kNotInitialized[] = "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n";

// Set while the display opens or closes: SIGINT and SIGTERM then end the
// program at once.
volatile sig_atomic_t in_bounded_step = 0;
// A SIGINT or SIGTERM while the window is up, not yet taken: it ends the
// wait as the close button does.
volatile sig_atomic_t interrupted = 0;
struct sigaction interrupt_before, terminate_before;
// What the program says and does when the step outlasts its time; set
// before the timer starts.
std::string late_step_message;
volatile sig_atomic_t late_step_is_open = 0;
std::string window_title;  // the program's name, for messages

void on_ending_signal(int number) {
    // A second signal while the first is still to be taken: the program is
    // held where the first cannot reach it.
    if (in_bounded_step || interrupted) {
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    interrupted = 1;
}

void write_all(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

// While the display opens, what the libraries SDL loads print is held
// back: libwayland, for one, reports a Wayland it cannot reach even when
// SDL goes on to another window system. It is let out once a window is up,
// and dropped where none opens: the reason given then says what matters,
// and another display may yet show the picture. The program's own last
// word, should the open outlast its time, goes to the real standard error.
volatile sig_atomic_t errors_fd = STDERR_FILENO;

struct HeldErrors {
    FILE* file = nullptr;
    int saved = -1;  // the real standard error
};

HeldErrors hold_errors() {
    HeldErrors held;
    if (fcntl(STDERR_FILENO, F_GETFD) < 0 || !(held.file = std::tmpfile())) return held;
    held.saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (held.saved < 0 || dup2(fileno(held.file), STDERR_FILENO) < 0) {
        std::fclose(held.file);
        held.file = nullptr;
        return held;
    }
    errors_fd = held.saved;
    return held;
}

void let_go(HeldErrors& held, bool show) {
    if (!held.file) return;
    std::fflush(stderr);
    dup2(held.saved, STDERR_FILENO);
    errors_fd = STDERR_FILENO;
    ::close(held.saved);
    if (show) {
        std::rewind(held.file);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, held.file)) > 0) write_all(STDERR_FILENO, buffer, n);
    }
    std::fclose(held.file);
    held.file = nullptr;
}

// An open or close that outlasts its time ends the program, as a failed
// open or a lost display would. Breaking the step off instead (cutting its
// connection) would let it fail in its own way, but SDL 2.26 crashes when
// its Wayland connection fails while it starts.
void on_time_limit(int) {
    write_all(errors_fd, late_step_message.data(), late_step_message.size());
    if (late_step_is_open) write_all(STDOUT_FILENO, kNotInitialized, sizeof kNotInitialized - 1);
    _exit(late_step_is_open ? 255 : 1);
}

// A signal ignored or handled already, as the program started, is left so.
void take_ending_signal(int number, struct sigaction& before) {
    sigaction(number, nullptr, &before);
    if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO)) return;
    struct sigaction ending = {};
    ending.sa_handler = on_ending_signal;
    ending.sa_flags = SA_RESTART;
    sigaction(number, &ending, nullptr);
}

// SIGINT and SIGTERM are the program's own while the window is used (SDL
// is told to leave them): SDL's handlers would only queue a quit event,
// which nothing reads while the display opens.
void take_ending_signals() {
    interrupted = 0;
    take_ending_signal(SIGINT, interrupt_before);
    take_ending_signal(SIGTERM, terminate_before);
}

void give_back_ending_signals() {
    sigaction(SIGINT, &interrupt_before, nullptr);
    sigaction(SIGTERM, &terminate_before, nullptr);
}

// One step bounded in time, the open or the close, for as long as it lives.
class BoundedStep {
public:
    BoundedStep(const char* title, bool opening) {
        in_bounded_step = 1;
        late_step_is_open = opening;
        late_step_message = std::string(title) + (opening ? ": no display could be opened: " : ": ") +
                            "the display did not answer within " + std::to_string(kStepLimitSeconds) +
                            (opening ? " seconds\n" : " seconds as the window closed\n");
        struct sigaction late = {};
        late.sa_handler = on_time_limit;
        sigaction(SIGALRM, &late, &alarm_before_);
        const itimerval limit = {{0, 0}, {kStepLimitSeconds, 0}};
        setitimer(ITIMER_REAL, &limit, &timer_before_);
    }
    ~BoundedStep() {
        setitimer(ITIMER_REAL, &timer_before_, nullptr);
        sigaction(SIGALRM, &alarm_before_, nullptr);
        in_bounded_step = 0;
    }
    BoundedStep(const BoundedStep&) = delete;
    BoundedStep& operator=(const BoundedStep&) = delete;

private:
    struct sigaction alarm_before_;
    itimerval timer_before_;
};

// libdbus finds a session bus here when its address is not in the
// environment.
bool session_bus_at_standard_place() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat bus;
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 &&
           S_ISSOCK(bus.st_mode) && bus.st_uid == geteuid();
}

// What SDL would otherwise do on the program's behalf that a program
// showing a picture until a key is pressed does not need; each only where
// the user has not said otherwise.
void prepare_environment() {
    // With no session bus, libdbus would launch one for SDL's D-Bus
    // connection (a dbus-daemon that outlives the program); an address that
    // connects to nothing leaves SDL without a bus instead.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !session_bus_at_standard_place())
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 0);
    // The Compose table composes characters from dead keys and the Compose
    // key; parsing the locale's takes longer than the rest of SDL's start-up
    // together. A program that waits for any key takes those keys as they
    // are, and characters typed directly still arrive as text.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
}

// A key press SDL passed on as the window system's own event and has not
// yet made an SDL_KEYDOWN or SDL_TEXTINPUT of.
bool unclaimed_press = false;
// The window system's word on the key press SDL is about to report: SDL
// takes a modifier it has no scancode for as some other key.
bool press_is_modifier = false;

void note_unclaimed_press() {
    if (unclaimed_press) keys::note({false, false, 0});
    unclaimed_press = false;
}

#if SDL_VIDEO_DRIVER_X11
// The X keys down, a bit per keycode as X gives them, to tell a key's
// automatic repeat from a new press.
char x_keys_down[32];

// Keys SDL has no scancode for (wake-up, media, F13 to F24, dead keys, the
// Compose key and more) give no SDL_KEYDOWN, and most of them no text: they
// reach the program only as X events. SDL passes each X event on before
// the SDL events it makes of it, so a press counts once neither follows.
void take_x_event(XEvent& event) {
    press_is_modifier = false;
    switch (event.type) {
    case KeyPress: {
        const unsigned keycode = event.xkey.keycode & 255;
        const char bit = char(1 << (keycode % 8));
        const KeySym keysym = XLookupKeysym(&event.xkey, 0);
        // IsModifierKey covers the lock keys but Scroll Lock.
        press_is_modifier = IsModifierKey(keysym) || keysym == XK_Scroll_Lock;
        unclaimed_press = !(x_keys_down[keycode / 8] & bit) && !press_is_modifier;
        x_keys_down[keycode / 8] |= bit;
        break;
    }
    case KeyRelease:
        x_keys_down[(event.xkey.keycode & 255) / 8] &= char(~(1 << (event.xkey.keycode % 8)));
        break;
    // The keys down as the window gets the focus: held before, they repeat
    // into the window.
    case KeymapNotify:
        std::memcpy(x_keys_down, event.xkeymap.key_vector, sizeof x_keys_down);
        break;
    }
}
#endif

// By position or by meaning, so a key the layout turns into a modifier is one.
bool is_modifier(const SDL_Keysym& key) {
    for (SDL_Scancode modifier : kModifierKeys)
        if (key.scancode == modifier || key.sym == SDL_SCANCODE_TO_KEYCODE(modifier)) return true;
    return false;
}

// Largest whole scale of the picture that fits in the given size.
int fitting_scale(int width, int height) {
    return std::max(1, std::min(width / kWidth, height / kHeight));
}

// The picture's place in pixels of the given size.
struct Placement {
    int scale, left, top;
};
Placement place(int width, int height) {
    int scale = fitting_scale(width, height);
    return {scale, (width - kWidth * scale) / 2, (height - kHeight * scale) / 2};
}

// Copies a row into the window's pixels, which the window system reads and
// this process never does: where the processor can, past the cache, which
// halves the memory traffic of a large window.
void put_row(uint32_t* to, const uint32_t* from, int count) {
#if defined(__SSE2__)
    for (; count > 0 && reinterpret_cast<uintptr_t>(to) % 16 != 0; --count) *to++ = *from++;
    for (; count >= 4; count -= 4, to += 4, from += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#endif
    std::memcpy(to, from, size_t(count) * sizeof *to);
}

// One picture row through the palette, each pixel `scale` times.
void expand_row(uint32_t* out, const uint8_t* source, const uint32_t* colour, int scale) {
    for (int x = 0; x < kWidth; ++x) out = std::fill_n(out, scale, colour[source[x] & (kColours - 1)]);
}

// Paints the shown picture into 32-bit pixels of the given size, with the
// palette's colours in their format, and the black around it when
// `letterbox`. Each picture row is converted once, through the palette and
// the scale, and put into the rows of its scale.
void paint(uint8_t* pixels, int pitch, int width, int height, const uint32_t* colour, uint32_t black,
           bool letterbox) {
    const Placement at = place(width, height);
    const int picture_width = kWidth * at.scale, picture_height = kHeight * at.scale;
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(pixels + size_t(y) * pitch); };
    // One row as it is put: the whole width with the letterbox, else the
    // picture's part.
    static std::vector<uint32_t> line;
    line.assign(size_t(width), black);
    const int from = letterbox ? 0 : at.left, count = letterbox ? width : picture_width;
    if (letterbox) {
        for (int y = 0; y < height; ++y)
            if (y < at.top || y >= at.top + picture_height) put_row(row(y), line.data(), width);
    }
    for (int y = 0; y < kHeight; ++y) {
        expand_row(line.data() + at.left, shown + size_t(y) * kWidth, colour, at.scale);
        for (int copy = 0; copy < at.scale; ++copy)
            put_row(row(at.top + y * at.scale + copy) + from, line.data() + from, count);
    }
#if defined(__SSE2__)
    _mm_sfence();  // the stores past the cache are done before the window system reads
#endif
}

// Shows the picture in the window at its present size; `all` repaints the
// letterbox too, as after exposure or resizing.
void show(bool all) {
    uint32_t colour[kColours];
    if (!renderer) {
        // Made anew after a resize, so painted no longer matches.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        for (int i = 0; i < kColours; ++i)
            colour[i] = SDL_MapRGB(surface->format, shown_palette[i].r, shown_palette[i].g, shown_palette[i].b);
        all = all || surface->pixels != painted || surface->w != painted_width || surface->h != painted_height;
        paint(static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h, colour,
              SDL_MapRGB(surface->format, 0, 0, 0), all);
        painted = surface->pixels;
        painted_width = surface->w;
        painted_height = surface->h;
        const Placement at = place(surface->w, surface->h);
        const SDL_Rect picture = {at.left, at.top, kWidth * at.scale, kHeight * at.scale};
        if (all)
            SDL_UpdateWindowSurface(window);
        else
            SDL_UpdateWindowSurfaceRects(window, &picture, 1);
        return;
    }
    int width, height;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    if (!texture || width != texture_width || height != texture_height) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        texture_width = texture_height = 0;
        if (!texture) return;
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        texture_width = width;
        texture_height = height;
    }
    for (int i = 0; i < kColours; ++i)
        colour[i] = 0xff000000u | uint32_t(shown_palette[i].r) << 16 | uint32_t(shown_palette[i].g) << 8 |
                    shown_palette[i].b;
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
    paint(static_cast<uint8_t*>(pixels), pitch, width, height, colour, 0xff000000u, true);
    SDL_UnlockTexture(texture);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// Exposure and resizing: the window is shown whole again once the events
// that have come in are handled, so that a burst of them, or one that comes
// with a new picture, costs one frame.
bool redraw_pending = false;
void redraw() { redraw_pending = true; }

void handle(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT)
        unclaimed_press = false;
    else
        note_unclaimed_press();
    bool repeat_before = last_was_repeat;
    last_was_repeat = false;
    switch (event.type) {
    case SDL_KEYDOWN: {
        last_was_repeat = event.key.repeat;
        const SDL_Keycode sym = event.key.keysym.sym;
        keys::note({is_modifier(event.key.keysym) || press_is_modifier, event.key.repeat != 0,
                    sym > 0 && sym < 128 ? int(sym) : 0});
        press_is_modifier = false;
        break;
    }
    // Characters the keyboard map has no scancode for arrive as text alone.
    case SDL_TEXTINPUT:
        keys::note({false, repeat_before, (unsigned char)event.text.text[0] < 128 ? event.text.text[0] : 0});
        break;
    case SDL_QUIT:
        quit_requested = true;
        break;
#if SDL_VIDEO_DRIVER_X11
    case SDL_SYSWMEVENT:
        if (event.syswm.msg->subsystem == SDL_SYSWM_X11) take_x_event(event.syswm.msg->msg.x11.event);
        break;
#endif
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            quit_requested = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            redraw();
            break;
        }
        break;
    }
}

void handle_pending_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    note_unclaimed_press();
    if (interrupted) {
        interrupted = 0;
        quit_requested = true;
    }
}

// The drivers that show nothing, whether SDL fell back to one or it was
// asked for by name: the program would wait for a key nobody can give.
bool invisible_driver(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

bool create_window(const char* title) {
    std::memset(shown, 0, sizeof shown);
    std::memset(shown_palette, 0, sizeof shown_palette);
    painted = nullptr;
    redraw_pending = false;
    x_connection = -1;
#if WITH_WAYLAND
    wayland = nullptr;
#endif
    SDL_Rect usable = {0, 0, kWidth, kHeight};
    SDL_GetDisplayUsableBounds(0, &usable);
    int room_width = usable.w - kDecorationWidth, room_height = usable.h - kDecorationHeight;
    int scale = fitting_scale(room_width, room_height);
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale,
                              kHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return false;
    SDL_SetWindowMinimumSize(window, kWidth, kHeight);

    // On a HiDPI screen the window is measured in points and the picture in
    // output pixels: choose the scale again in pixels.
    int output_width, output_height;
    SDL_GetWindowSizeInPixels(window, &output_width, &output_height);
    if (output_width != kWidth * scale) {
        double density = double(output_width) / (kWidth * scale);
        scale = fitting_scale(int(room_width * density), int(room_height * density));
        SDL_SetWindowSize(window, int(std::ceil(kWidth * scale / density)),
                          int(std::ceil(kHeight * scale / density)));
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }

    SDL_SysWMinfo window_system;
    SDL_VERSION(&window_system.version);
    bool known = SDL_GetWindowWMInfo(window, &window_system);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (known && window_system.subsystem == SDL_SYSWM_X11)
        x_connection = ConnectionNumber(window_system.info.x11.display);
#endif
#if WITH_WAYLAND
    if (known && window_system.subsystem == SDL_SYSWM_WAYLAND) wayland = window_system.info.wl.display;
#endif

    // X11 gives the window a surface in shared memory: the quickest start
    // (about 1 ms to make) and the quickest present. Other window systems
    // get the default renderer: on Wayland SDL 2.26 has no surface of the
    // window's own, and offers no software renderer (OpenGL on Mesa's
    // software rasteriser is what is left).
    if (x_connection >= 0) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface && surface->format->BytesPerPixel == 4) return true;
    }
    renderer = SDL_CreateRenderer(window, -1, 0);
    return renderer != nullptr;
}

// SDL reports a window system gone away as a request to quit, which would
// end the wait as the close button does; it ends the program instead, as
// Xlib does when the X server goes away.
void end_if_lost() {
#if WITH_WAYLAND
    if (wayland && wl_display_get_error(wayland) != 0) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "%s: lost the connection to the Wayland display %s\n", window_title.c_str(),
                     name && *name ? name : "wayland-0");
        std::exit(1);
    }
#endif
}

// Sleeps until the window system has something for the program, or a
// signal or the timeout comes. Handling the events has read all that had
// come in and sent what the program asked of the server, so the connection
// is quiet until the next event.
void sleep_for_events() {
#if WITH_WAYLAND
    if (wayland) {
        // Events already read but not yet handled would not wake the poll:
        // Wayland's way is to claim the next read, which is refused while
        // events wait in the queue, and to flush before sleeping.
        if (wl_display_prepare_read(wayland) != 0) return;
        wl_display_flush(wayland);
        pollfd events = {wl_display_get_fd(wayland), POLLIN, 0};
        if (poll(&events, 1, kWaitTimeoutMs) > 0)
            wl_display_read_events(wayland);
        else
            wl_display_cancel_read(wayland);
        return;
    }
#endif
    if (x_connection >= 0) {
        pollfd events = {x_connection, POLLIN, 0};
        poll(&events, 1, kWaitTimeoutMs);
    } else {
        SDL_Delay(kPollIntervalMs);
    }
}

// Takes in the events that have come in.
void take_events() {
    handle_pending_events();
    end_if_lost();
}

void tear_down() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    texture_width = texture_height = 0;
    renderer = nullptr;
    window = nullptr;
    painted = nullptr;
    x_connection = -1;
#if WITH_WAYLAND
    wayland = nullptr;
#endif
    SDL_Quit();
}

// False where no window can be shown, with why saying so.
bool open_window(const char* title, std::string& why) {
    // A window system's window only: SDL's driver for the bare console
    // (kmsdrm) takes the graphics card, over SSH too, and shows nothing;
    // the console display shows the picture there. SDL_VIDEODRIVER, where
    // set, still chooses.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = std::string("no display could be opened: ") + SDL_GetError();
        tear_down();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (invisible_driver(driver)) {
        why = std::string("no display could be opened: SDL's ") + driver + " video driver shows nothing";
        tear_down();
        return false;
    }
    if (!create_window(title)) {
        why = std::string("could not create the window: ") + SDL_GetError();
        tear_down();
        return false;
    }
    // The keys SDL makes no key events of come in these (take_x_event).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Usually on already; the characters without a scancode depend on it.
    SDL_StartTextInput();
    return true;
}

}  // namespace

namespace sdl_window {

bool open(const char* title, std::string& why) {
    keys::reset();
    quit_requested = last_was_repeat = unclaimed_press = false;
#if SDL_VIDEO_DRIVER_X11
    std::memset(x_keys_down, 0, sizeof x_keys_down);
#endif
    window_title = title;
    take_ending_signals();
    prepare_environment();
    // Without it the window's surface would be a texture of a hidden
    // accelerated renderer, which starts more slowly.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool opened;
    {
        HeldErrors held = hold_errors();
        BoundedStep step(title, true);
        opened = open_window(title, why);
        let_go(held, opened);
    }
    if (!opened) give_back_ending_signals();
    return opened;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    std::memcpy(shown, pixels, sizeof shown);
    std::memcpy(shown_palette, palette, sizeof shown_palette);
    take_events();
    show(redraw_pending);
    redraw_pending = false;
}

int wait_key() {
    take_events();
    while (!keys::pressed() && !quit_requested) {
        if (redraw_pending) show(true);
        redraw_pending = false;
        sleep_for_events();
        take_events();
    }
    quit_requested = false;
    return keys::take();
}

void close() {
    {
        BoundedStep step(window_title.c_str(), false);
        tear_down();
    }
    give_back_ending_signals();
}

}  // namespace sdl_window
