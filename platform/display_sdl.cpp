// The desktop window, on X11 or natively on Wayland. The indexed picture is
// converted in one pass through the palette and the largest whole scale that
// fits, centred on black, into pixels at the window's own size in output
// pixels: on X11 the window's surface (the X server's shared memory), on
// Wayland, where SDL has no such surface, a texture the renderer copies one
// to one. Nothing is scaled after that, so the pixels stay sharp.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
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
#include <vector>

#include "platform/display_sdl.h"
#include "platform/keys.h"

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
const char* program = "";  // the window's title, for messages
bool quit_requested = false;
// Text that comes with an auto-repeated key press is a repeat too.
bool last_was_repeat = false;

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

// One picture row through the palette, each pixel `scale` times; with the
// scale known when compiled for the usual ones, the copies are plain stores.
template <int kScale>
void expand_row(uint32_t* out, const uint8_t* source, const uint32_t* colour, int scale) {
    const int copies = kScale ? kScale : scale;
    for (int x = 0; x < kWidth; ++x) out = std::fill_n(out, copies, colour[source[x] & (kColours - 1)]);
}
void expand_row(uint32_t* out, const uint8_t* source, const uint32_t* colour, int scale) {
    switch (scale) {
    case 1: return expand_row<1>(out, source, colour, scale);
    case 2: return expand_row<2>(out, source, colour, scale);
    case 3: return expand_row<3>(out, source, colour, scale);
    case 4: return expand_row<4>(out, source, colour, scale);
    default: return expand_row<0>(out, source, colour, scale);
    }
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
    bool repeat_before = last_was_repeat;
    last_was_repeat = false;
    switch (event.type) {
    case SDL_KEYDOWN: {
        last_was_repeat = event.key.repeat;
        const SDL_Keycode sym = event.key.keysym.sym;
        keys::note({is_modifier(event.key.keysym), event.key.repeat != 0, sym > 0 && sym < 128 ? int(sym) : 0});
        break;
    }
    // Characters the keyboard map has no scancode for arrive as text alone.
    case SDL_TEXTINPUT:
        keys::note({false, repeat_before, (unsigned char)event.text.text[0] < 128 ? event.text.text[0] : 0});
        break;
    case SDL_QUIT:
        quit_requested = true;
        break;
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
}

// SDL falls back to a driver that shows nothing when no display can be
// reached; the program would then wait for a key nobody can give.
bool invisible_fallback() {
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    // A driver named in SDL_VIDEODRIVER was asked for: only those are tried.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return invisible && !(asked && *asked);
}

bool create_window(const char* title) {
    program = title;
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
        std::fprintf(stderr, "%s: lost the connection to the Wayland display %s\n", program,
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

}  // namespace

namespace sdl_window {

bool open(const char* title) {
    keys::reset();
    quit_requested = last_was_repeat = false;
    // Without it the window's surface would be a texture of a hidden
    // accelerated renderer, which starts more slowly.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: no display could be opened: %s\n", title, SDL_GetError());
        SDL_Quit();
        return false;
    }
    if (invisible_fallback()) {
        std::fprintf(stderr, "%s: no display could be opened\n", title);
        SDL_Quit();
        return false;
    }
    if (!create_window(title)) {
        std::fprintf(stderr, "%s: could not create the window: %s\n", title, SDL_GetError());
        close();
        return false;
    }
    // Usually on already; the characters without a scancode depend on it.
    SDL_StartTextInput();
    return true;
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
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    x_connection = -1;
    SDL_Quit();
}

}  // namespace sdl_window
