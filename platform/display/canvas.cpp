// The browser display: the picture goes on the page's <canvas> (Module.canvas),
// and the key wait hands the browser back its event loop (ASYNCIFY) until a
// keydown comes, or a click or a tap, which is a phone's only key. The
// program runs on the page's only thread, so the browser delivers no event
// while it draws: keys typed meanwhile are queued by the browser and reach
// the listener, and count, as soon as the program waits.
#include <emscripten.h>

#include <algorithm>

#include "platform/display/display.h"
#include "platform/display/keys.h"

namespace {

// A key press crosses from JavaScript as one number: bit 0 a modifier alone,
// bit 1 an automatic repeat, the character above them.
constexpr int kModifierBit = 1;
constexpr int kRepeatBit = 2;
constexpr int kCharacterShift = 2;

// Keys are taken from the window, not only the canvas, so that a click
// elsewhere on the page does not leave the program deaf. A click (a tap, on
// a touch screen) anywhere on the page is a key that types nothing; a
// finger that scrolls or zooms the page makes none.
EM_JS(void, listen_for_keys, (), {
    // KeyboardEvent.key of the keys that are modifiers when pressed alone.
    const modifiers = new Set([
        "Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "Fn", "FnLock",
        "CapsLock", "NumLock", "ScrollLock", "Symbol", "SymbolLock"
    ]);
    // The keys that type a control character, as on the desktop.
    const controls = {Backspace: 8, Tab: 9, Enter: 13, Escape: 27, Delete: 127};
    const state = {queue: [], waiting: null};
    const deliver = (press) => {
        if (state.waiting) {
            const wake = state.waiting;
            state.waiting = null;
            wake(press);
        } else {
            state.queue.push(press);
        }
    };
    state.listener = (event) => {
        const modifier = modifiers.has(event.key);
        let character = event.key.length == 1 ? event.key.charCodeAt(0) : (controls[event.key] || 0);
        if (character >= 128) character = 0;  // ASCII only, like the window
        // Keep Space from scrolling and Tab from moving the focus, but leave
        // the browser's own shortcuts alone.
        if (!event.ctrlKey && !event.altKey && !event.metaKey) event.preventDefault();
        deliver((modifier ? 1 : 0) | (event.repeat ? 2 : 0) | (character << 2));
    };
    // Not a click on a link: that leaves the page, as it should.
    state.clicked = (event) => { if (!event.target.closest("a")) deliver(0); };
    window.addEventListener("keydown", state.listener);
    window.addEventListener("click", state.clicked);
    Module.keyboard = state;
});

EM_JS(void, stop_listening, (), {
    window.removeEventListener("keydown", Module.keyboard.listener);
    window.removeEventListener("click", Module.keyboard.clicked);
    Module.keyboard = null;
});

// The next key press, at once if one is queued.
EM_ASYNC_JS(int, next_key_press, (), {
    const state = Module.keyboard;
    if (state.queue.length) return state.queue.shift();
    return await new Promise((resolve) => { state.waiting = resolve; });
});

EM_JS(void, put_on_canvas, (const uint32_t* rgba, int width, int top, int rows), {
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * rows * 4);
    Module.canvas.getContext("2d").putImageData(new ImageData(pixels, width, rows), 0, top);
});

// The picture goes to the canvas a band of rows at a time, through one small
// buffer: the whole picture's RGBA would be 1.2 MB of fresh memory, whose
// first touch costs more than the conversion itself.
constexpr int kBandRows = 32;
// RGBA bytes, one little-endian word a pixel (wasm is little-endian).
uint32_t rgba[display::kWidth * kBandRows];

}  // namespace

namespace display {

bool open(const char*) {
    keys::reset();
    listen_for_keys();
    return true;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    static_assert((kColours & (kColours - 1)) == 0, "indices are masked into the palette");
    uint32_t colours[kColours];
    for (int i = 0; i < kColours; ++i)
        colours[i] = palette[i].r | palette[i].g << 8 | palette[i].b << 16 | uint32_t(255) << 24;
    for (int top = 0; top < kHeight; top += kBandRows) {
        const int rows = std::min(kBandRows, kHeight - top);
        const uint8_t* band = pixels + top * kWidth;
        for (int i = 0; i < kWidth * rows; ++i) rgba[i] = colours[band[i] & (kColours - 1)];
        put_on_canvas(rgba, kWidth, top, rows);
    }
}

int wait_key() {
    while (!keys::pressed()) {
        const int press = next_key_press();
        keys::note({(press & kModifierBit) != 0, (press & kRepeatBit) != 0, press >> kCharacterShift});
    }
    return keys::take();
}

void close() { stop_listening(); }

}  // namespace display
