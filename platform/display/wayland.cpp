// The window on a Wayland compositor. The picture is painted through the
// palette and the fit (fit.h) into shared memory at the window's size in
// buffer pixels, at the scale of the outputs the window is on, so that it
// is sharp at a whole scale on a HiDPI output too. The compositor draws the
// title bar and the close button where it offers to; elsewhere libdecor,
// loaded only then, draws them. Every wait sleeps on the connection and the
// ending signals' descriptor (bounded.h), with the open's bounded in time.
#include "platform/display/wayland.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/bounded.h"
#include "platform/display/ending.h"
#include "platform/display/fit.h"
#include "platform/display/keys.h"

// libwayland-client and xkbcommon are loaded as a Wayland window opens:
// linked, they cost a run in a terminal some 0.6 ms of its 6 (bench/
// window_cost.sh). The protocols' interfaces, the core's too, are this
// program's own, made by wayland-scanner; the calls go through this table,
// the protocol headers' inline requests included (the names below stand
// for the table's entries from here on).
// clang-format off
#define WAYLAND_CALLS(X)                                                                           \
    X(wl_display_connect) X(wl_display_disconnect) X(wl_display_get_fd) X(wl_display_prepare_read) \
    X(wl_display_read_events) X(wl_display_cancel_read) X(wl_display_dispatch_pending)            \
    X(wl_display_flush) X(wl_display_get_error) X(wl_log_set_handler_client)                      \
    X(wl_proxy_marshal_flags) X(wl_proxy_add_listener) X(wl_proxy_destroy) X(wl_proxy_get_version) \
    X(wl_proxy_set_user_data) X(wl_proxy_get_user_data)
#define XKB_CALLS(X)                                                                               \
    X(xkb_context_new) X(xkb_context_set_log_fn) X(xkb_context_unref) X(xkb_keymap_new_from_buffer) \
    X(xkb_keymap_unref) X(xkb_state_new) X(xkb_state_unref) X(xkb_state_update_mask)              \
    X(xkb_state_key_get_one_sym) X(xkb_state_key_get_utf32)
// clang-format on

namespace {
#define DECLARE(name) decltype(&::name) name = nullptr;
struct Library {
    WAYLAND_CALLS(DECLARE) XKB_CALLS(DECLARE)
};
#undef DECLARE
Library library;

// Once for the process; false, with why saying so, where either library
// is missing or lacks a call.
bool load(std::string& why) {
    static bool loaded = false;
    if (loaded) return true;
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    void* xkb = wayland ? dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!xkb) {
        // The loader's message ends with the system's reason.
        const char* error = dlerror();
        const char* reason = error ? std::strrchr(error, ':') : nullptr;
        why = std::string("cannot open a Wayland window: the Wayland libraries are not installed") +
              (reason ? reason : "");
        return false;
    }
    bool all = true;
#define FIND(name)                                                                            \
    if (all && !(library.name = reinterpret_cast<decltype(library.name)>(dlsym(LIB, #name)))) \
        why = "cannot open a Wayland window: the Wayland libraries installed are too old", all = false;
#define LIB wayland
    WAYLAND_CALLS(FIND)
#undef LIB
#define LIB xkb
    XKB_CALLS(FIND)
#undef LIB
#undef FIND
    loaded = all;
    return loaded;
}
}  // namespace

#define wl_display_connect library.wl_display_connect
#define wl_display_disconnect library.wl_display_disconnect
#define wl_display_get_fd library.wl_display_get_fd
#define wl_display_prepare_read library.wl_display_prepare_read
#define wl_display_read_events library.wl_display_read_events
#define wl_display_cancel_read library.wl_display_cancel_read
#define wl_display_dispatch_pending library.wl_display_dispatch_pending
#define wl_display_flush library.wl_display_flush
#define wl_display_get_error library.wl_display_get_error
#define wl_log_set_handler_client library.wl_log_set_handler_client
#define wl_proxy_marshal_flags library.wl_proxy_marshal_flags
#define wl_proxy_add_listener library.wl_proxy_add_listener
#define wl_proxy_destroy library.wl_proxy_destroy
#define wl_proxy_get_version library.wl_proxy_get_version
#define wl_proxy_set_user_data library.wl_proxy_set_user_data
#define wl_proxy_get_user_data library.wl_proxy_get_user_data
#define xkb_context_new library.xkb_context_new
#define xkb_context_set_log_fn library.xkb_context_set_log_fn
#define xkb_context_unref library.xkb_context_unref
#define xkb_keymap_new_from_buffer library.xkb_keymap_new_from_buffer
#define xkb_keymap_unref library.xkb_keymap_unref
#define xkb_state_new library.xkb_state_new
#define xkb_state_unref library.xkb_state_unref
#define xkb_state_update_mask library.xkb_state_update_mask
#define xkb_state_key_get_one_sym library.xkb_state_key_get_one_sym
#define xkb_state_key_get_utf32 library.xkb_state_key_get_utf32

#include <wayland-client-protocol.h>
// Its own include of wayland-client.h finds both headers in already.
#include <libdecor.h>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

using display::kColours;
using display::kHeight;
using display::kWidth;

// Room left on the output for a panel, the title bar and the borders, in
// the output's points: none of them is known before the window is up.
constexpr int kDecorationWidth = 16;
constexpr int kDecorationHeight = 64;
// What the compositor says is checked against these before it is used.
constexpr int kMostOutputs = 8;
constexpr int kMostScale = 8;
constexpr int kMostBufferSide = 16384;  // pixels, so a buffer's bytes fit the protocol's int
constexpr uint32_t kMostKeymapBytes = 1 << 20;
constexpr uint32_t kKeycodes = 768;  // the kernel's key codes

struct Output {
    wl_output* proxy = nullptr;
    uint32_t name = 0;
    int scale = 1;
    int width = 0, height = 0;  // its current mode, in pixels
    bool turned = false;        // by 90 or 270 degrees
    bool under = false;         // the window is on it
};

struct Buffer {
    wl_buffer* proxy = nullptr;
    uint8_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;  // the compositor reads it
};

// libdecor, loaded where the compositor draws no decorations.
struct Decor {
    void* library = nullptr;
    decltype(&libdecor_new) new_context = nullptr;
    decltype(&libdecor_unref) unref = nullptr;
    decltype(&libdecor_decorate) decorate = nullptr;
    decltype(&libdecor_frame_unref) frame_unref = nullptr;
    decltype(&libdecor_frame_set_title) set_title = nullptr;
    decltype(&libdecor_frame_set_app_id) set_app_id = nullptr;
    decltype(&libdecor_frame_map) map = nullptr;
    decltype(&libdecor_configuration_get_content_size) content_size = nullptr;
    decltype(&libdecor_state_new) state_new = nullptr;
    decltype(&libdecor_state_free) state_free = nullptr;
    decltype(&libdecor_frame_commit) commit = nullptr;
};
Decor decor;

struct Window {
    std::string title;
    std::string name;  // the display's, for messages
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    Output outputs[kMostOutputs];
    int output_count = 0;

    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    libdecor* decor_context = nullptr;
    libdecor_frame* frame = nullptr;
    bool decor_failed = false;

    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* key_state = nullptr;
    std::bitset<kKeycodes> down;  // keys held, pressed before or since

    Buffer buffers[2];
    int pending_width = 0, pending_height = 0;  // of the configure under way
    int width = 0, height = 0;                  // the window's, in points
    int scale = 1;                              // buffer pixels a point
    int buffer_scale = 1;                       // as the surface was last told
    bool configured = false;
    bool close_asked = false;
    bool redraw_pending = false;
};
Window w;

uint8_t shown[kWidth * kHeight];
uint32_t colours[kColours];

// What libwayland and xkbcommon would print goes nowhere: the reason the
// window did not open, or was lost, is said in the program's words.
void quiet_wayland(const char*, va_list) {}
void quiet_xkb(xkb_context*, xkb_log_level, const char*, va_list) {}

template <typename... Args>
void ignore(void*, Args...) {}

enum class Step { ok, lost, late, ending, failed };

Step flush(const bounded::Deadline* deadline) {
    while (wl_display_flush(w.display) < 0) {
        if (errno != EAGAIN) return Step::lost;
        // The compositor reads no more for now: wait until it does.
        switch (bounded::wait(wl_display_get_fd(w.display), POLLOUT, deadline)) {
        case bounded::Woken::ready: break;
        case bounded::Woken::ending: return Step::ending;
        case bounded::Woken::late: return Step::late;
        case bounded::Woken::failed: return Step::failed;
        }
    }
    return Step::ok;
}

// Sends what is asked, then sleeps until events come and handles them.
// Events already read are handled first, without sleeping.
Step dispatch_once(const bounded::Deadline* deadline) {
    if (wl_display_prepare_read(w.display) != 0)
        return wl_display_dispatch_pending(w.display) < 0 ? Step::lost : Step::ok;
    Step step = flush(deadline);
    if (step == Step::ok) {
        switch (bounded::wait(wl_display_get_fd(w.display), POLLIN, deadline)) {
        case bounded::Woken::ready:
            if (wl_display_read_events(w.display) < 0) return Step::lost;
            return wl_display_dispatch_pending(w.display) < 0 ? Step::lost : Step::ok;
        case bounded::Woken::ending: step = Step::ending; break;
        case bounded::Woken::late: step = Step::late; break;
        case bounded::Woken::failed: step = Step::failed; break;
        }
    }
    wl_display_cancel_read(w.display);
    return step;
}

// The events that have come in, without sleeping.
Step take_events() {
    const bounded::Deadline now(0);
    const Step step = dispatch_once(&now);
    return step == Step::late ? Step::ok : step;
}

[[noreturn]] void lose() {
    std::fprintf(stderr, "%s: lost the connection to the Wayland display %s\n", w.title.c_str(), w.name.c_str());
    ending::finish();
    std::exit(1);
}

// ---- The picture in shared memory ----

void destroy(Buffer& buffer) {
    if (buffer.proxy) wl_buffer_destroy(buffer.proxy);
    if (buffer.pixels) munmap(buffer.pixels, buffer.bytes);
    buffer = Buffer{};
}

void on_release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener buffer_listener = {on_release};

// The memory is taken whole as the buffer is made, so that a tight memory
// fails here rather than as the picture is written.
bool make(Buffer& buffer, int width, int height) {
    const size_t stride = size_t(width) * 4, bytes = stride * size_t(height);
    const int fd = memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* pixels = MAP_FAILED;
    if (fallocate(fd, 0, 0, off_t(bytes)) == 0)
        pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, int32_t(bytes));
    buffer.proxy = wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    buffer.pixels = static_cast<uint8_t*>(pixels);
    buffer.bytes = bytes;
    buffer.width = width;
    buffer.height = height;
    wl_buffer_add_listener(buffer.proxy, &buffer_listener, &buffer);
    return true;
}

// A side of the window in buffer pixels, a whole number of points.
int buffer_side(int points, int scale) { return std::max(1, std::min(points, kMostBufferSide / scale)) * scale; }

// Shows the picture at the window's size; where the compositor still reads
// both buffers, once it gives one back.
void draw() {
    if (!w.configured) return;
    w.redraw_pending = true;
    const int scale = w.compositor_version >= 3 ? w.scale : 1;
    const int width = buffer_side(w.width, scale), height = buffer_side(w.height, scale);
    Buffer* buffer = !w.buffers[0].busy ? &w.buffers[0] : !w.buffers[1].busy ? &w.buffers[1] : nullptr;
    if (!buffer) return;
    if (buffer->width != width || buffer->height != height) {
        destroy(*buffer);
        // Too big for the memory there is: what is shown stays.
        if (!make(*buffer, width, height)) return;
    }
    const uint32_t black = 0;
    fit::paint(buffer->pixels, size_t(width) * 4, width, height, fit::place(width, height), shown, colours, &black);
    if (scale != w.buffer_scale) wl_surface_set_buffer_scale(w.surface, scale);
    w.buffer_scale = scale;
    wl_surface_attach(w.surface, buffer->proxy, 0, 0);
    wl_surface_damage(w.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(w.surface);
    buffer->busy = true;
    w.redraw_pending = false;
}

// ---- Outputs and the window's scale ----

Output* output_of(wl_output* proxy) {
    for (int i = 0; i < w.output_count; ++i)
        if (w.outputs[i].proxy == proxy) return &w.outputs[i];
    return nullptr;
}

void on_geometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                 int32_t transform) {
    static_cast<Output*>(data)->turned = transform & 1;
}
void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    Output& output = *static_cast<Output*>(data);
    output.width = std::max(0, width);
    output.height = std::max(0, height);
}
void on_output_scale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = std::clamp(factor, 1, kMostScale);
}
const wl_output_listener output_listener = {on_geometry, on_mode, ignore, on_output_scale, ignore, ignore};

// The scale of the outputs the window is on, the finest of them; until it
// is on one, the first output's.
void update_scale() {
    int scale = 0;
    for (int i = 0; i < w.output_count; ++i)
        if (w.outputs[i].under) scale = std::max(scale, w.outputs[i].scale);
    if (scale == 0 || scale == w.scale) return;
    w.scale = scale;
    w.redraw_pending = true;
}

void on_enter(void*, wl_surface*, wl_output* proxy) {
    if (Output* output = output_of(proxy)) output->under = true;
    update_scale();
}
void on_leave(void*, wl_surface*, wl_output* proxy) {
    if (Output* output = output_of(proxy)) output->under = false;
    update_scale();
}
// Newer libwayland lists more events (the preferred buffer scale and
// transform of surface version 6, which the version bound here never sends):
// they stay null, whichever headers the build has.
const wl_surface_listener surface_listener = [] {
    wl_surface_listener listener{};
    listener.enter = on_enter;
    listener.leave = on_leave;
    return listener;
}();

// The window's size where the compositor leaves it to the program: the
// picture at the largest whole scale, in buffer pixels, that fits on the
// first output with room for the decorations.
void choose_size(int& width, int& height) {
    const Output* output = nullptr;
    for (int i = 0; i < w.output_count && !output; ++i)
        if (w.outputs[i].width > 0) output = &w.outputs[i];
    if (!output) {
        width = kWidth;
        height = kHeight;
        return;
    }
    if (w.scale == 1 && !std::any_of(w.outputs, w.outputs + w.output_count, [](const Output& o) { return o.under; }))
        w.scale = output->scale;
    const int scale = w.compositor_version >= 3 ? w.scale : 1;
    const int pixels_wide = output->turned ? output->height : output->width;
    const int pixels_high = output->turned ? output->width : output->height;
    const int room_width = pixels_wide - kDecorationWidth * output->scale;
    const int room_height = pixels_high - kDecorationHeight * output->scale;
    const int picture_scale = std::max(1, std::min(room_width / kWidth, room_height / kHeight));
    width = (kWidth * picture_scale + scale - 1) / scale;
    height = (kHeight * picture_scale + scale - 1) / scale;
}

// The size the compositor gave, a side of 0 or less leaving it to us.
void settle(int& width, int& height) {
    int chosen_width = w.width, chosen_height = w.height;
    if (!w.configured) choose_size(chosen_width, chosen_height);
    if (width <= 0) width = chosen_width;
    if (height <= 0) height = chosen_height;
}

void resize(int width, int height) {
    settle(width, height);
    w.width = width;
    w.height = height;
    w.configured = true;
    w.redraw_pending = true;
}

// ---- The keyboard ----

// Shift, Ctrl, Alt, Meta, Super, Hyper and the locks; AltGr and the other
// level and group keys; Num Lock, Scroll Lock and Mode_switch.
bool is_modifier(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
           (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
           sym == XKB_KEY_Num_Lock || sym == XKB_KEY_Scroll_Lock;
}

// Without a keymap, the modifiers by where they are (linux/input-event-codes.h).
bool is_modifier_key(uint32_t key) {
    constexpr uint32_t kModifierKeys[] = {29, 42, 54, 56, 58, 69, 70, 97, 100, 125, 126};
    return std::find(std::begin(kModifierKeys), std::end(kModifierKeys), key) != std::end(kModifierKeys);
}

// The keymap is read, not mapped: a file the compositor shrank under a
// mapping would fault as it is read.
void on_keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    std::vector<char> text;
    struct stat file;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kMostKeymapBytes && fstat(fd, &file) == 0 &&
        file.st_size >= off_t(size)) {
        text.resize(size);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = pread(fd, text.data() + got, size - got, off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        text.resize(got);
    }
    ::close(fd);
    if (text.empty() || !w.xkb) return;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(w.xkb, text.data(), strnlen(text.data(), text.size()),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        if (keymap) xkb_keymap_unref(keymap);
        return;
    }
    if (w.key_state) xkb_state_unref(w.key_state);
    if (w.keymap) xkb_keymap_unref(w.keymap);
    w.keymap = keymap;
    w.key_state = state;
}

// The keys already down as the window gets the keyboard were pressed
// before: they don't count.
void on_keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array* held) {
    w.down.reset();
    const uint32_t* key = static_cast<const uint32_t*>(held->data);
    for (size_t i = 0; i < held->size / sizeof *key; ++i)
        if (key[i] < kKeycodes) w.down.set(key[i]);
}
void on_keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) { w.down.reset(); }

void on_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    const bool known = key < kKeycodes;
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        if (known) w.down.reset(key);
        return;
    }
    keys::Press press;
    press.repeat = known && w.down.test(key);
    if (known) w.down.set(key);
    if (w.key_state) {
        press.modifier = is_modifier(xkb_state_key_get_one_sym(w.key_state, key + 8));
        press.character = keys::character_of(xkb_state_key_get_utf32(w.key_state, key + 8));
    } else {
        press.modifier = is_modifier_key(key);
    }
    keys::note(press);
}

void on_modifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                  uint32_t group) {
    if (w.key_state) xkb_state_update_mask(w.key_state, depressed, latched, locked, 0, 0, group);
}
const wl_keyboard_listener keyboard_listener = {on_keymap, on_keyboard_enter, on_keyboard_leave,
                                                on_key,    on_modifiers,      ignore};

void on_capabilities(void*, wl_seat* seat, uint32_t capabilities) {
    const bool has_keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (has_keyboard && !w.keyboard) {
        w.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(w.keyboard, &keyboard_listener, nullptr);
    } else if (!has_keyboard && w.keyboard) {
        wl_keyboard_destroy(w.keyboard);
        w.keyboard = nullptr;
        w.down.reset();
    }
}
const wl_seat_listener seat_listener = {on_capabilities, ignore};

// ---- The compositor's globals ----

void on_ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener shell_listener = {on_ping};
const wl_shm_listener shm_listener = {ignore};

template <typename T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t version) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, version));
}

// The lowest version that has what the window uses; the compositor's
// own where it is lower (3 is needed only for the buffer scale).
void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
    if (is(wl_compositor_interface) && !w.compositor) {
        w.compositor_version = std::min(version, 3u);
        w.compositor = bind<wl_compositor>(registry, name, wl_compositor_interface, w.compositor_version);
    } else if (is(wl_shm_interface) && !w.shm) {
        w.shm = bind<wl_shm>(registry, name, wl_shm_interface, 1);
        wl_shm_add_listener(w.shm, &shm_listener, nullptr);
    } else if (is(xdg_wm_base_interface) && !w.shell) {
        w.shell = bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(w.shell, &shell_listener, nullptr);
    } else if (is(zxdg_decoration_manager_v1_interface) && !w.decorations) {
        w.decorations = bind<zxdg_decoration_manager_v1>(registry, name, zxdg_decoration_manager_v1_interface, 1);
    } else if (is(wl_seat_interface) && !w.seat) {
        w.seat = bind<wl_seat>(registry, name, wl_seat_interface, 1);
        wl_seat_add_listener(w.seat, &seat_listener, nullptr);
    } else if (is(wl_output_interface) && w.output_count < kMostOutputs && version >= 2) {
        Output& output = w.outputs[w.output_count++];
        output = Output{};
        output.name = name;
        output.proxy = bind<wl_output>(registry, name, wl_output_interface, 2);
        wl_output_add_listener(output.proxy, &output_listener, &output);
    }
}

void on_global_remove(void*, wl_registry*, uint32_t name) {
    for (int i = 0; i < w.output_count; ++i) {
        if (w.outputs[i].name != name) continue;
        wl_output_destroy(w.outputs[i].proxy);
        // Entries stay where they are: each output's listener holds its address.
        w.outputs[i] = Output{};
        update_scale();
    }
}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

// ---- The window's role: the program's own, or libdecor's ----

void on_toplevel_configure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    w.pending_width = width;
    w.pending_height = height;
}
void on_toplevel_close(void*, xdg_toplevel*) { w.close_asked = true; }
const xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_toplevel_close, ignore, ignore};

void on_surface_configure(void*, xdg_surface* xdg, uint32_t serial) {
    xdg_surface_ack_configure(xdg, serial);
    resize(w.pending_width, w.pending_height);
}
const xdg_surface_listener xdg_surface_listener = {on_surface_configure};
const zxdg_toplevel_decoration_v1_listener decoration_listener = {ignore};

void make_toplevel() {
    w.xdg = xdg_wm_base_get_xdg_surface(w.shell, w.surface);
    xdg_surface_add_listener(w.xdg, &xdg_surface_listener, nullptr);
    w.toplevel = xdg_surface_get_toplevel(w.xdg);
    xdg_toplevel_add_listener(w.toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(w.toplevel, w.title.c_str());
    xdg_toplevel_set_app_id(w.toplevel, w.title.c_str());
    if (w.decorations) {
        w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(w.decorations, w.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(w.decoration, &decoration_listener, nullptr);
        zxdg_toplevel_decoration_v1_set_mode(w.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(w.surface);
}

template <typename F>
bool find(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Once for the process: the library stays loaded, as its plugin expects.
bool load_decor() {
    if (decor.library) return decor.commit != nullptr;
    decor.library = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!decor.library) return false;
    void* l = decor.library;
    const bool all =
        find(l, decor.new_context, "libdecor_new") && find(l, decor.unref, "libdecor_unref") &&
        find(l, decor.decorate, "libdecor_decorate") && find(l, decor.frame_unref, "libdecor_frame_unref") &&
        find(l, decor.set_title, "libdecor_frame_set_title") &&
        find(l, decor.set_app_id, "libdecor_frame_set_app_id") && find(l, decor.map, "libdecor_frame_map") &&
        find(l, decor.content_size, "libdecor_configuration_get_content_size") &&
        find(l, decor.state_new, "libdecor_state_new") && find(l, decor.state_free, "libdecor_state_free") &&
        find(l, decor.commit, "libdecor_frame_commit");
    if (!all) decor.commit = nullptr;
    return all;
}

void on_decor_error(libdecor*, libdecor_error, const char*) { w.decor_failed = true; }
libdecor_interface decor_interface = [] {
    libdecor_interface calls{};
    calls.error = on_decor_error;
    return calls;
}();

void on_frame_configure(libdecor_frame* frame, libdecor_configuration* configuration, void*) {
    int width = 0, height = 0;
    if (!decor.content_size(configuration, frame, &width, &height)) width = height = 0;
    settle(width, height);
    libdecor_state* state = decor.state_new(width, height);
    decor.commit(frame, state, configuration);
    decor.state_free(state);
    resize(width, height);
}
void on_frame_close(libdecor_frame*, void*) { w.close_asked = true; }
void on_frame_commit(libdecor_frame*, void*) { wl_surface_commit(w.surface); }
void on_dismiss_popup(libdecor_frame*, const char*, void*) {}
libdecor_frame_interface frame_interface = [] {
    libdecor_frame_interface calls{};
    calls.configure = on_frame_configure;
    calls.close = on_frame_close;
    calls.commit = on_frame_commit;
    calls.dismiss_popup = on_dismiss_popup;
    return calls;
}();

// False where libdecor can't be had; the window then has no decorations.
bool make_decorated() {
    if (!load_decor()) return false;
    // libdecor waits on the compositor in its own way, unbounded.
    ending::Blocking blocking;
    w.decor_context = decor.new_context(w.display, &decor_interface);
    if (!w.decor_context) return false;
    w.frame = decor.decorate(w.decor_context, w.surface, &frame_interface, nullptr);
    if (!w.frame) return false;
    decor.set_title(w.frame, w.title.c_str());
    decor.set_app_id(w.frame, w.title.c_str());
    decor.map(w.frame);
    return true;
}

// ---- Open and close ----

void tear_down() {
    for (Buffer& buffer : w.buffers) destroy(buffer);
    // libdecor's plugin, its start cut short by a lost connection, frees
    // objects it never had: unless the window came up through it and the
    // connection holds, what it has is left to the process's end.
    if (w.configured && wl_display_get_error(w.display) == 0) {
        ending::Blocking blocking;
        if (w.frame) decor.frame_unref(w.frame);
        if (w.decor_context) decor.unref(w.decor_context);
    }
    if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
    if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
    if (w.xdg) xdg_surface_destroy(w.xdg);
    if (w.surface) wl_surface_destroy(w.surface);
    if (w.keyboard) wl_keyboard_destroy(w.keyboard);
    for (int i = 0; i < w.output_count; ++i)
        if (w.outputs[i].proxy) wl_output_destroy(w.outputs[i].proxy);
    if (w.seat) wl_seat_destroy(w.seat);
    if (w.decorations) zxdg_decoration_manager_v1_destroy(w.decorations);
    if (w.shell) xdg_wm_base_destroy(w.shell);
    if (w.shm) wl_shm_destroy(w.shm);
    if (w.compositor) wl_compositor_destroy(w.compositor);
    if (w.registry) wl_registry_destroy(w.registry);
    if (w.key_state) xkb_state_unref(w.key_state);
    if (w.keymap) xkb_keymap_unref(w.keymap);
    if (w.xkb) xkb_context_unref(w.xkb);
    if (w.display) {
        // Whatever is still unsent is no longer needed.
        const bounded::Deadline deadline;
        flush(&deadline);
        wl_display_disconnect(w.display);
    }
    w = Window{};
}

std::string unreachable() {
    const int error = errno;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (w.name[0] != '/' && (!runtime || !*runtime))
        return "the Wayland display " + w.name + " can't be found: XDG_RUNTIME_DIR is not set";
    return "the Wayland display " + w.name + " could not be reached: " + std::strerror(error);
}

std::string why_not(Step step) {
    switch (step) {
    case Step::late:
        return "the Wayland display " + w.name + " did not answer within " + std::to_string(bounded::kLimitMs / 1000) +
               " seconds";
    case Step::failed: return "could not wait on the Wayland display " + w.name + ": " + std::strerror(errno);
    default: return "the Wayland display " + w.name + " closed the connection as the window opened";
    }
}

Step roundtrip(const bounded::Deadline& deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(w.display);
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    Step step = Step::ok;
    while (!done && step == Step::ok) step = dispatch_once(&deadline);
    wl_callback_destroy(callback);
    return step;
}

Step open_window(std::string& why) {
    w.display = wl_display_connect(nullptr);
    if (!w.display) {
        why = unreachable();
        return Step::failed;
    }
    const bounded::Deadline deadline;
    w.registry = wl_display_get_registry(w.display);
    wl_registry_add_listener(w.registry, &registry_listener, nullptr);
    Step step = roundtrip(deadline);
    if (step != Step::ok) {
        why = why_not(step);
        return step;
    }
    if (!w.compositor || !w.shm || !w.shell) {
        why = "the Wayland display " + w.name + " shows no desktop windows";
        return Step::failed;
    }
    w.xkb = xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (w.xkb) xkb_context_set_log_fn(w.xkb, quiet_xkb);
    w.surface = wl_compositor_create_surface(w.compositor);
    wl_surface_add_listener(w.surface, &surface_listener, nullptr);
    // The decorations: the compositor's where it offers them, else libdecor's.
    if (w.decorations || !make_decorated()) make_toplevel();
    while (step == Step::ok && !w.configured) {
        step = dispatch_once(&deadline);
        if (w.decor_failed) step = Step::lost;
    }
    if (step != Step::ok) why = why_not(step);
    return step;
}

}  // namespace

namespace wayland_window {

bool open(const char* title, std::string& why) {
    keys::reset();
    std::memset(shown, 0, sizeof shown);
    std::fill(std::begin(colours), std::end(colours), 0);
    w.title = title;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    w.name = name && *name ? name : "wayland-0";
    if (!load(why)) return false;
    wl_log_set_handler_client(quiet_wayland);
    // The compositor takes back all the window had as the connection closes:
    // nothing to give back from a signal handler.
    if (!ending::start(nullptr)) {
        why = std::string("could not take the ending signals: ") + std::strerror(errno);
        return false;
    }
    const Step step = open_window(why);
    if (step == Step::ok) return true;
    const int asked = ending::requested();
    tear_down();
    ending::finish();
    // Ctrl-C as the window opens ends the program as it would the wait.
    if (asked == SIGINT) std::exit(0);
    return false;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    std::memcpy(shown, pixels, sizeof shown);
    for (int i = 0; i < kColours; ++i)
        colours[i] = uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
    const Step step = take_events();
    if (step == Step::lost || step == Step::failed) lose();
    draw();
    wl_display_flush(w.display);
}

int wait_key() {
    while (!keys::pressed() && !w.close_asked && !ending::requested()) {
        if (w.redraw_pending) draw();
        const Step step = dispatch_once(nullptr);
        if (step == Step::lost || step == Step::failed || w.decor_failed) lose();
    }
    w.close_asked = false;
    return keys::take();
}

void close() {
    tear_down();
    ending::finish();
}

}  // namespace wayland_window
