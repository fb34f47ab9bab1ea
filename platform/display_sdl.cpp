// The desktop window: the indexed picture is converted through the palette
// into one streaming texture (no renderer offers indexed textures) and shown
// at a whole scale with sharp pixels.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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
// The key wait sleeps on the X connection itself, not in SDL's blocking
// wait: SDL 2.26's wait wakes itself with a message sent to the window over
// a second X connection, which can arrive after close() has destroyed the
// window; the X error then ends the program with status 1. The sleep ends
// on any X event, and SIGINT and SIGTERM break it too; the timeout is a net
// for a signal that comes just before it starts.
constexpr int kWaitTimeoutMs = 100;
// Without an X connection to sleep on (another video driver), the wait
// polls at this interval.
constexpr Uint32 kPollIntervalMs = 10;

// Keys that change what other keys mean: pressed alone they are not the key
// the program waits for.
constexpr SDL_Scancode kModifierKeys[] = {
    SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL,    SDL_SCANCODE_RCTRL,
    SDL_SCANCODE_LALT,   SDL_SCANCODE_RALT,   SDL_SCANCODE_LGUI,     SDL_SCANCODE_RGUI,
    SDL_SCANCODE_MODE,   SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK,
};

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
// Holds the last converted frame, so exposure and resizing can redraw it.
SDL_Texture* texture = nullptr;
int x_connection = -1;  // the X server's socket, where there is one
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

void redraw() {
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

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
    SDL_Rect usable = {0, 0, kWidth, kHeight};
    SDL_GetDisplayUsableBounds(0, &usable);
    int room_width = usable.w - kDecorationWidth, room_height = usable.h - kDecorationHeight;
    int scale = fitting_scale(room_width, room_height);
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * scale,
                              kHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return false;
    SDL_SetWindowMinimumSize(window, kWidth, kHeight);

    // The software renderer starts quickest (open() takes about 20 ms under
    // Xvfb, against about 90 ms with OpenGL) and copies pixels exactly at
    // whole scales. It needs the window system's own framebuffer, which not
    // every video driver has, so the default renderer is the fallback.
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) return false;

    // On a HiDPI screen the window is measured in points and the picture in
    // output pixels: choose the scale again in pixels.
    int output_width, output_height;
    SDL_GetRendererOutputSize(renderer, &output_width, &output_height);
    if (output_width != kWidth * scale) {
        double density = double(output_width) / (kWidth * scale);
        scale = fitting_scale(int(room_width * density), int(room_height * density));
        SDL_SetWindowSize(window, int(std::ceil(kWidth * scale / density)),
                          int(std::ceil(kHeight * scale / density)));
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }

    SDL_SysWMinfo window_system;
    SDL_VERSION(&window_system.version);
    if (SDL_GetWindowWMInfo(window, &window_system) && window_system.subsystem == SDL_SYSWM_X11)
        x_connection = ConnectionNumber(window_system.info.x11.display);

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderSetLogicalSize(renderer, kWidth, kHeight);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);

    texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    if (!texture) return false;
    // Set here, as SDL_HINT_RENDER_SCALE_QUALITY could otherwise make it linear.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    // Until the first picture arrives an exposed window shows black.
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
    std::memset(pixels, 0, size_t(pitch) * kHeight);
    SDL_UnlockTexture(texture);
    return true;
}

}  // namespace

namespace sdl_window {

bool open(const char* title) {
    keys::reset();
    quit_requested = last_was_repeat = false;
    // Without it the software renderer would draw through a hidden
    // accelerated one, which starts more slowly.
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
    uint32_t argb[kColours];
    for (int i = 0; i < kColours; ++i)
        argb[i] = 0xff000000u | uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
    void* locked;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &locked, &pitch) == 0) {
        for (int y = 0; y < kHeight; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + size_t(y) * pitch);
            const uint8_t* source = pixels + size_t(y) * kWidth;
            for (int x = 0; x < kWidth; ++x) row[x] = argb[source[x] & (kColours - 1)];
        }
        SDL_UnlockTexture(texture);
    }
    handle_pending_events();
    redraw();
}

int wait_key() {
    handle_pending_events();
    while (!keys::pressed() && !quit_requested) {
        // Handling the events has read all that had come in and sent what
        // the program asked of the server, so the socket is quiet until
        // the next event.
        if (x_connection >= 0) {
            pollfd x_events = {x_connection, POLLIN, 0};
            poll(&x_events, 1, kWaitTimeoutMs);
        } else {
            SDL_Delay(kPollIntervalMs);
        }
        handle_pending_events();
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
