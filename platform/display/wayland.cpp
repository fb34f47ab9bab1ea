// The window on a Wayland compositor. The picture is painted through the
// palette and the fit (fit.h) into shared memory at the window's size in
// buffer pixels: at the whole scale of the outputs the window is on, or,
// where the compositor gives a fractional scale and a viewport, in the
// output's own pixels, so that it is sharp on a HiDPI output too. The
// compositor draws the title bar and the close button where it offers to;
// elsewhere the window draws its own, in the same buffer, in the built-in
// font. Every wait sleeps on the connection and the ending signals'
// descriptor (bounded.h), with the open's bounded in time.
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
#include "platform/display/room.h"
#include "platform/display/library.h"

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
    const auto complete = [&](const libraries::Library& from) {
        if (!from.complete(why)) why = "cannot open a Wayland window: " + why;
        return why.empty();
    };
    why.clear();
#define FIND(name) from.find(#name, library.name);
    {
        libraries::Library from({"libwayland-client.so.0", "libwayland-client0"});
        WAYLAND_CALLS(FIND)
        if (!complete(from)) return false;
    }
    {
        libraries::Library from({"libxkbcommon.so.0", "libxkbcommon0"});
        XKB_CALLS(FIND)
        if (!complete(from)) return false;
    }
#undef FIND
    loaded = true;
    return true;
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

#include "fractional-scale-v1-client-protocol.h"
#include "platform/drawing/bitmap_font.h"
#include "viewporter-client-protocol.h"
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
// The title bar the window draws itself where the compositor draws none,
// and the band along the other edges that resizes it, in points.
constexpr int kTitle = 24;
constexpr int kGrip = 6;
// What the compositor says is checked against these before it is used.
constexpr int kMostOutputs = 8;
constexpr int kMostSeats = 8;
constexpr int kMostScale = 8;
constexpr int kMostBufferSide = 16384;  // pixels, so a buffer's bytes fit the protocol's int
constexpr uint32_t kMostKeymapBytes = 1 << 20;
constexpr uint32_t kKeycodes = 768;                            // the kernel's key codes
constexpr uint32_t kLeftButton = 0x110, kRightButton = 0x111;  // linux/input-event-codes.h
// A scale in 120ths, as fractional scales come.
constexpr int kWhole = 120;

struct Output {
    wl_output* proxy = nullptr;
    uint32_t name = 0;
    int scale = 1;
    int width = 0, height = 0;  // its current mode, in pixels
    bool turned = false;        // by 90 or 270 degrees
    bool under = false;         // the window is on it
};

// Each seat has a keyboard and a pointer of its own: a key on any of them
// ends the wait, and any of them works the title bar.
struct Seat {
    wl_seat* proxy = nullptr;
    uint32_t name = 0;
    wl_keyboard* keyboard = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* key_state = nullptr;
    std::bitset<kKeycodes> down;  // keys held, pressed before or since
    wl_pointer* pointer = nullptr;
    bool pointer_in = false;
    int x = 0, y = 0;      // the pointer on the window, in points
    bool closing = false;  // the close button is held down
};

struct Buffer {
    wl_buffer* proxy = nullptr;
    uint8_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;  // the compositor reads it
};

struct Window {
    std::string title;
    std::string where;  // "the Wayland display NAME", for messages
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractions = nullptr;
    Seat seats[kMostSeats];
    Output outputs[kMostOutputs];
    int output_count = 0;

    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fraction = nullptr;
    bool framed = false;  // the window draws its own title bar

    wl_surface* cursor = nullptr;
    Buffer cursor_buffer;
    int cursor_scale = 0;

    xkb_context* xkb = nullptr;

    Buffer buffers[2];
    int pending_width = 0, pending_height = 0;  // of the configure under way
    int width = 0, height = 0;                  // the window's, in points
    int scale = kWhole;                         // buffer pixels a point, in 120ths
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
    std::fprintf(stderr, "%s: lost the connection to %s\n", w.title.c_str(), w.where.c_str());
    ending::finish();
    std::exit(1);
}

// ---- The picture in shared memory ----

void destroy(Buffer& buffer) {
    if (buffer.proxy) wl_buffer_destroy(buffer.proxy);
    if (buffer.pixels) munmap(buffer.pixels, buffer.bytes);
    buffer = Buffer{};
}

// A side of the window in buffer pixels.
int pixels_of(int points) { return int((long(points) * w.scale + kWhole / 2) / kWhole); }

// A side in buffer pixels: a whole number of points at a whole scale,
// the nearest pixel at a fractional one; never above the cap.
int buffer_side(int points) {
    if (w.viewport) return std::clamp(pixels_of(points), 1, kMostBufferSide);
    const int scale = w.scale / kWhole;
    return std::max(1, std::min(points, kMostBufferSide / scale)) * scale;
}

// A buffer the compositor gives back after the window's size or scale
// changed is of no more use: its memory goes back at once.
void on_release(void* data, wl_buffer*) {
    Buffer& buffer = *static_cast<Buffer*>(data);
    buffer.busy = false;
    if (&buffer != &w.cursor_buffer && (buffer.width != buffer_side(w.width) || buffer.height != buffer_side(w.height)))
        destroy(buffer);
}
const wl_buffer_listener buffer_listener = {on_release};

// The memory is taken whole as the buffer is made, so that a tight memory
// fails here rather than as the picture is written.
bool make(Buffer& buffer, int width, int height, uint32_t format) {
    // Beyond the one cap of every display, the memory is taken as not had.
    const size_t stride = size_t(width) * 4, bytes = room::bytes_for(width, height, 4);
    if (bytes == 0) return false;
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
    buffer.proxy = wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), format);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    buffer.pixels = static_cast<uint8_t*>(pixels);
    buffer.bytes = bytes;
    buffer.width = width;
    buffer.height = height;
    wl_buffer_add_listener(buffer.proxy, &buffer_listener, &buffer);
    return true;
}

// ---- The title bar, where the compositor draws none ----

constexpr uint32_t kBarColour = 0x303030, kTextColour = 0xe8e8e8;

void fill(uint8_t* pixels, size_t stride, int left, int top, int width, int height, uint32_t colour) {
    for (int y = top; y < top + height; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(pixels + stride * size_t(y)) + left, width, colour);
}

// The bar across the top, `high` pixels: the title centred in the built-in
// font, and the close button, a cross, in the square at its right end.
void paint_bar(uint8_t* pixels, size_t stride, int width, int high) {
    fill(pixels, stride, 0, 0, width, high, kBarColour);
    const int size = std::max(1, high / 12);
    const int button = std::min(width, high);
    const int room = std::max(0, width - 2 * button) / (bitmap_font::kCell * size);
    const size_t letters = std::min(w.title.size(), size_t(room));
    const int left = (width - int(letters) * bitmap_font::kCell * size) / 2;
    const int top = (high - bitmap_font::kCell * size) / 2;
    for (size_t i = 0; i < letters; ++i) {
        const uint8_t* rows = bitmap_font::glyph(w.title[i]);
        for (int row = 0; row < bitmap_font::kCell; ++row)
            for (int column = 0; column < bitmap_font::kCell; ++column)
                if (rows[row] & (0x80 >> column))
                    fill(pixels, stride, left + (int(i) * bitmap_font::kCell + column) * size, top + row * size, size,
                         size, kTextColour);
    }
    const int inset = button / 4, span = button - 2 * inset;
    for (int i = 0; i < span; ++i) {
        fill(pixels, stride, width - button + inset + i, inset + i, size, size, kTextColour);
        fill(pixels, stride, width - button + inset + i, inset + span - 1 - i, size, size, kTextColour);
    }
}

// The pointer's picture over the window: an arrow, black edged in white.
constexpr const char* kArrow[] = {
    "X          ", "XX         ", "X.X        ", "X..X       ", "X...X      ", "X....X     ", "X.....X    ",
    "X......X   ", "X.......X  ", "X........X ", "X.........X", "X......XXXX", "X...X..X   ", "X..XX..X   ",
    "X.X  X..X  ", "XX   X..X  ", "X     X..X ", "       X..X", "        XX ",
};

uint32_t arrow_colour(char c) { return c == 'X' ? 0xff000000 : c == '.' ? 0xffffffff : 0; }

void show_cursor(wl_pointer* pointer, uint32_t serial) {
    const int scale = (w.scale + kWhole - 1) / kWhole;
    if (w.cursor_scale != scale) {
        destroy(w.cursor_buffer);
        w.cursor_scale = 0;
        const int width = int(std::strlen(kArrow[0])), height = int(std::size(kArrow));
        if (!make(w.cursor_buffer, width * scale, height * scale, WL_SHM_FORMAT_ARGB8888)) return;
        uint32_t* pixel = reinterpret_cast<uint32_t*>(w.cursor_buffer.pixels);
        for (int y = 0; y < height * scale; ++y)
            for (int x = 0; x < width * scale; ++x) *pixel++ = arrow_colour(kArrow[y / scale][x / scale]);
        if (!w.cursor) w.cursor = wl_compositor_create_surface(w.compositor);
        if (w.compositor_version >= 3) wl_surface_set_buffer_scale(w.cursor, scale);
        wl_surface_attach(w.cursor, w.cursor_buffer.proxy, 0, 0);
        wl_surface_damage(w.cursor, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(w.cursor);
        w.cursor_scale = scale;
    }
    wl_pointer_set_cursor(pointer, serial, w.cursor, 0, 0);
}

// ---- Drawing ----

// Shows the picture at the window's size, below the title bar where the
// window draws one; where the compositor still reads both buffers, once it
// gives one back.
void draw() {
    if (!w.configured) return;
    w.redraw_pending = true;
    const int width = buffer_side(w.width), height = buffer_side(w.height);
    Buffer* buffer = !w.buffers[0].busy ? &w.buffers[0] : !w.buffers[1].busy ? &w.buffers[1] : nullptr;
    if (!buffer) return;
    if (buffer->width != width || buffer->height != height) {
        destroy(*buffer);
        // Too big for the memory there is: what is shown stays.
        if (!make(*buffer, width, height, WL_SHM_FORMAT_XRGB8888)) return;
    }
    // The other buffer, of a size gone by, is of no more use.
    Buffer& other = buffer == &w.buffers[0] ? w.buffers[1] : w.buffers[0];
    if (!other.busy && (other.width != width || other.height != height)) destroy(other);
    const size_t stride = size_t(width) * 4;
    const int bar = w.framed ? std::min(height - 1, buffer_side(kTitle)) : 0;
    if (bar > 0) paint_bar(buffer->pixels, stride, width, bar);
    const uint32_t black = 0;
    fit::paint(buffer->pixels + stride * size_t(bar), stride, width, height - bar, fit::place(width, height - bar),
               shown, colours, &black);
    const int scale = w.viewport ? 1 : w.scale / kWhole;
    if (scale != w.buffer_scale) wl_surface_set_buffer_scale(w.surface, scale);
    w.buffer_scale = scale;
    if (w.viewport) wp_viewport_set_destination(w.viewport, w.width, w.height);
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

void set_scale(int scale) {
    if (scale == w.scale) return;
    w.scale = scale;
    w.redraw_pending = true;
}

// Where the compositor gives no fractional scale, the whole scale of the
// outputs the window is on, the finest of them; until it is on one, the
// first output's.
void update_scale() {
    if (w.fraction) return;
    int scale = 0;
    for (int i = 0; i < w.output_count; ++i)
        if (w.outputs[i].under) scale = std::max(scale, w.outputs[i].scale);
    if (scale > 0 && w.compositor_version >= 3) set_scale(scale * kWhole);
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
// An output's changes, its scale's too, take effect together as it is done.
void on_output_done(void*, wl_output*) { update_scale(); }
const wl_output_listener output_listener = {on_geometry, on_mode, on_output_done, on_output_scale, ignore, ignore};

void on_preferred_scale(void*, wp_fractional_scale_v1*, uint32_t scale) {
    set_scale(int(std::clamp(scale, uint32_t(kWhole), uint32_t(kMostScale * kWhole))));
}
const wp_fractional_scale_v1_listener fraction_listener = {on_preferred_scale};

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
// picture as the fit places it on the first output, in its pixels, with
// room for the decorations (at the largest whole scale that fits, or
// scaled down on an output smaller than the picture).
void choose_size(int& width, int& height) {
    const Output* output = nullptr;
    for (int i = 0; i < w.output_count && !output; ++i)
        if (w.outputs[i].width > 0) output = &w.outputs[i];
    const int bar = w.framed ? kTitle : 0;
    if (!output) {
        width = kWidth;
        height = kHeight + bar;
        return;
    }
    if (!w.fraction && w.compositor_version >= 3 &&
        !std::any_of(w.outputs, w.outputs + w.output_count, [](const Output& o) { return o.under; }))
        w.scale = output->scale * kWhole;
    const int pixels_wide = output->turned ? output->height : output->width;
    const int pixels_high = output->turned ? output->width : output->height;
    // Its pixels in points: by the fractional scale where the compositor
    // gives one (before the first configure), else by its own.
    const long scale = w.fraction ? w.scale : output->scale * kWhole;
    const int room_width = std::max(1, int(pixels_wide - kDecorationWidth * scale / kWhole));
    const int room_height = std::max(1, int(pixels_high - kDecorationHeight * scale / kWhole));
    const fit::Area at = fit::place(room_width, room_height);
    width = std::max(1, int((at.width * kWhole + scale - 1) / scale));
    height = std::max(1, int((at.height * kWhole + scale - 1) / scale)) + bar;
}

// The size the compositor gave, a side of 0 or less leaving it to us.
void settle(int& width, int& height) {
    int chosen_width = w.width, chosen_height = w.height;
    if (!w.configured) choose_size(chosen_width, chosen_height);
    if (width <= 0) width = chosen_width;
    if (height <= 0) height = chosen_height;
}

// A configure that changes nothing (the window activated, say) needs no
// new frame: drawn again, the picture would reach the screen a frame of
// the compositor's later.
void resize(int width, int height) {
    settle(width, height);
    if (w.configured && width == w.width && height == w.height) return;
    w.width = width;
    w.height = height;
    w.configured = true;
    w.redraw_pending = true;
}

// ---- The keyboards ----

void forget_keymap(Seat& seat) {
    if (seat.key_state) xkb_state_unref(seat.key_state);
    if (seat.keymap) xkb_keymap_unref(seat.keymap);
    seat.key_state = nullptr;
    seat.keymap = nullptr;
}

// The keymap is read, not mapped: a file the compositor shrank under a
// mapping would fault as it is read.
void on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    Seat& seat = *static_cast<Seat*>(data);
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
    forget_keymap(seat);
    seat.keymap = keymap;
    seat.key_state = state;
}

// The keys already down as the window gets the keyboard were pressed
// before: they don't count.
void on_keyboard_enter(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array* held) {
    Seat& seat = *static_cast<Seat*>(data);
    seat.down.reset();
    const uint32_t* key = static_cast<const uint32_t*>(held->data);
    for (size_t i = 0; i < held->size / sizeof *key; ++i)
        if (key[i] < kKeycodes) seat.down.set(key[i]);
}
void on_keyboard_leave(void* data, wl_keyboard*, uint32_t, wl_surface*) { static_cast<Seat*>(data)->down.reset(); }

void on_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    Seat& seat = *static_cast<Seat*>(data);
    const bool known = key < kKeycodes;
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        if (known) seat.down.reset(key);
        return;
    }
    keys::Press press;
    press.repeat = known && seat.down.test(key);
    if (known) seat.down.set(key);
    if (seat.key_state) {
        press.modifier = keys::is_modifier_keysym(xkb_state_key_get_one_sym(seat.key_state, key + 8));
        press.character = keys::character_of(xkb_state_key_get_utf32(seat.key_state, key + 8));
    } else {
        // Without a keymap, the modifiers by where they are.
        press.modifier = keys::is_modifier_key_code(key);
    }
    keys::note(press);
}

void on_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                  uint32_t group) {
    Seat& seat = *static_cast<Seat*>(data);
    if (seat.key_state) xkb_state_update_mask(seat.key_state, depressed, latched, locked, 0, 0, group);
}
const wl_keyboard_listener keyboard_listener = {on_keymap, on_keyboard_enter, on_keyboard_leave,
                                                on_key,    on_modifiers,      ignore};

// ---- The pointers, on the window's own title bar ----

// Where the pointer is on a window that draws its own title bar: the
// close button, the bar (which moves the window), or an edge's band, as
// xdg-shell's resize edges; 0 for the picture.
enum Zone : uint32_t { kPicture = 0, kClose = 100, kBar = 101 };
uint32_t zone_at(int x, int y) {
    if (y < kTitle) return x >= w.width - kTitle ? kClose : kBar;
    uint32_t edges = 0;
    if (y >= w.height - kGrip) edges |= XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM;
    if (x < kGrip) edges |= XDG_TOPLEVEL_RESIZE_EDGE_LEFT;
    if (x >= w.width - kGrip) edges |= XDG_TOPLEVEL_RESIZE_EDGE_RIGHT;
    return edges;
}

void on_pointer_enter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x,
                      wl_fixed_t y) {
    Seat& seat = *static_cast<Seat*>(data);
    seat.pointer_in = surface == w.surface;
    seat.x = wl_fixed_to_int(x);
    seat.y = wl_fixed_to_int(y);
    if (seat.pointer_in) show_cursor(pointer, serial);
}
void on_pointer_leave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    Seat& seat = *static_cast<Seat*>(data);
    seat.pointer_in = seat.closing = false;
}
void on_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Seat& seat = *static_cast<Seat*>(data);
    seat.x = wl_fixed_to_int(x);
    seat.y = wl_fixed_to_int(y);
}

// The close button closes as it is let go over it, as buttons do.
void on_button(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
    Seat& seat = *static_cast<Seat*>(data);
    if (!w.framed || !seat.pointer_in) return;
    const uint32_t zone = zone_at(seat.x, seat.y);
    if (state == WL_POINTER_BUTTON_STATE_RELEASED) {
        if (button == kLeftButton && seat.closing && zone == kClose) w.close_asked = true;
        seat.closing = false;
        return;
    }
    if (button == kRightButton && zone == kBar)
        xdg_toplevel_show_window_menu(w.toplevel, seat.proxy, serial, seat.x, seat.y);
    if (button != kLeftButton) return;
    seat.closing = zone == kClose;
    if (zone == kBar) xdg_toplevel_move(w.toplevel, seat.proxy, serial);
    if (zone != kPicture && zone != kClose && zone != kBar) xdg_toplevel_resize(w.toplevel, seat.proxy, serial, zone);
}
// Seats are bound at version 1, which sends these five events alone; the
// later ones (newer headers list more of them) stay null.
const wl_pointer_listener pointer_listener = [] {
    wl_pointer_listener listener{};
    listener.enter = on_pointer_enter;
    listener.leave = on_pointer_leave;
    listener.motion = on_motion;
    listener.button = on_button;
    listener.axis = ignore;
    return listener;
}();

// ---- The seats ----

void forget(Seat& seat) {
    if (seat.keyboard) wl_keyboard_destroy(seat.keyboard);
    if (seat.pointer) wl_pointer_destroy(seat.pointer);
    forget_keymap(seat);
    if (seat.proxy) wl_seat_destroy(seat.proxy);
    seat = Seat{};
}

void on_capabilities(void* data, wl_seat* proxy, uint32_t capabilities) {
    Seat& seat = *static_cast<Seat*>(data);
    const bool has_keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (has_keyboard && !seat.keyboard) {
        seat.keyboard = wl_seat_get_keyboard(proxy);
        wl_keyboard_add_listener(seat.keyboard, &keyboard_listener, &seat);
    } else if (!has_keyboard && seat.keyboard) {
        wl_keyboard_destroy(seat.keyboard);
        seat.keyboard = nullptr;
        forget_keymap(seat);
        seat.down.reset();
    }
    const bool has_pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (has_pointer && !seat.pointer) {
        seat.pointer = wl_seat_get_pointer(proxy);
        wl_pointer_add_listener(seat.pointer, &pointer_listener, &seat);
    } else if (!has_pointer && seat.pointer) {
        wl_pointer_destroy(seat.pointer);
        seat.pointer = nullptr;
        seat.pointer_in = seat.closing = false;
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
// own where it is lower (3 is needed only for the buffer scale). Seats
// and outputs are taken whenever they come.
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
    } else if (is(wp_viewporter_interface) && !w.viewporter) {
        w.viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface) && !w.fractions) {
        w.fractions = bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, 1);
    } else if (is(wl_seat_interface)) {
        Seat* seat = std::find_if(w.seats, w.seats + kMostSeats, [](const Seat& s) { return !s.proxy; });
        if (seat == w.seats + kMostSeats) return;
        seat->name = name;
        seat->proxy = bind<wl_seat>(registry, name, wl_seat_interface, 1);
        wl_seat_add_listener(seat->proxy, &seat_listener, seat);
    } else if (is(wl_output_interface) && w.output_count < kMostOutputs && version >= 2) {
        Output& output = w.outputs[w.output_count++];
        output = Output{};
        output.name = name;
        output.proxy = bind<wl_output>(registry, name, wl_output_interface, 2);
        wl_output_add_listener(output.proxy, &output_listener, &output);
    }
}

// Entries stay where they are: each one's listeners hold its address.
void on_global_remove(void*, wl_registry*, uint32_t name) {
    for (Seat& seat : w.seats)
        if (seat.proxy && seat.name == name) forget(seat);
    for (int i = 0; i < w.output_count; ++i) {
        if (!w.outputs[i].proxy || w.outputs[i].name != name) continue;
        wl_output_destroy(w.outputs[i].proxy);
        w.outputs[i] = Output{};
        update_scale();
    }
}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

// ---- The window's role ----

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

// The compositor says who draws the title bar; it comes before the
// surface's configure, which the size then follows.
void on_decoration_mode(void*, zxdg_toplevel_decoration_v1*, uint32_t mode) {
    const bool framed = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
    if (framed == w.framed) return;
    // The window keeps the picture's room: the bar comes or goes above it.
    if (w.configured) w.height = std::max(1, w.height + (framed ? kTitle : -kTitle));
    w.framed = framed;
    w.redraw_pending = true;
}
const zxdg_toplevel_decoration_v1_listener decoration_listener = {on_decoration_mode};

void make_toplevel() {
    w.xdg = xdg_wm_base_get_xdg_surface(w.shell, w.surface);
    xdg_surface_add_listener(w.xdg, &xdg_surface_listener, nullptr);
    w.toplevel = xdg_surface_get_toplevel(w.xdg);
    xdg_toplevel_add_listener(w.toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(w.toplevel, w.title.c_str());
    xdg_toplevel_set_app_id(w.toplevel, w.title.c_str());
    // The compositor's decorations where it offers them, else the window's own.
    w.framed = !w.decorations;
    if (w.decorations) {
        w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(w.decorations, w.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(w.decoration, &decoration_listener, nullptr);
        zxdg_toplevel_decoration_v1_set_mode(w.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    // Its own bar stays whole, with its button and a little of the picture.
    xdg_toplevel_set_min_size(w.toplevel, 3 * kTitle, kTitle + kGrip);
    wl_surface_commit(w.surface);
}

// ---- Open and close ----

void tear_down() {
    for (Buffer& buffer : w.buffers) destroy(buffer);
    destroy(w.cursor_buffer);
    if (w.cursor) wl_surface_destroy(w.cursor);
    if (w.fraction) wp_fractional_scale_v1_destroy(w.fraction);
    if (w.viewport) wp_viewport_destroy(w.viewport);
    if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
    if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
    if (w.xdg) xdg_surface_destroy(w.xdg);
    if (w.surface) wl_surface_destroy(w.surface);
    for (Seat& seat : w.seats) forget(seat);
    for (int i = 0; i < w.output_count; ++i)
        if (w.outputs[i].proxy) wl_output_destroy(w.outputs[i].proxy);
    if (w.fractions) wp_fractional_scale_manager_v1_destroy(w.fractions);
    if (w.viewporter) wp_viewporter_destroy(w.viewporter);
    if (w.decorations) zxdg_decoration_manager_v1_destroy(w.decorations);
    if (w.shell) xdg_wm_base_destroy(w.shell);
    if (w.shm) wl_shm_destroy(w.shm);
    if (w.compositor) wl_compositor_destroy(w.compositor);
    if (w.registry) wl_registry_destroy(w.registry);
    if (w.xkb) xkb_context_unref(w.xkb);
    if (w.display) {
        // Whatever is still unsent is no longer needed.
        const bounded::Deadline deadline;
        flush(&deadline);
        wl_display_disconnect(w.display);
    }
    w = Window{};
}

// The connection handed over in WAYLAND_SOCKET, or the display's name.
const char* handed_socket() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    return socket && *socket ? socket : nullptr;
}

std::string unreachable() {
    const int error = errno;
    if (const char* socket = handed_socket()) {
        char* end = nullptr;
        errno = 0;
        const long fd = std::strtol(socket, &end, 10);
        if (errno != 0 || end == socket || *end != '\0' || fd < 0 || fd > INT_MAX)
            return w.where + " could not be reached: WAYLAND_SOCKET is not a descriptor number";
        if (fcntl(int(fd), F_GETFD) < 0) return w.where + " could not be reached: " + std::strerror(errno);
        return w.where + " could not be reached: " + (error ? std::strerror(error) : "not a Wayland connection");
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if ((!name || name[0] != '/') && (!runtime || !*runtime))
        return w.where + " can't be found: XDG_RUNTIME_DIR is not set";
    return w.where + " could not be reached: " + std::strerror(error);
}

std::string why_not(Step step) {
    switch (step) {
    case Step::late: return w.where + " did not answer within " + std::to_string(bounded::kLimitMs / 1000) + " seconds";
    case Step::failed: return "could not wait on " + w.where + ": " + std::strerror(errno);
    default: return w.where + " closed the connection as the window opened";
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
        why = w.where + " shows no desktop windows";
        return Step::failed;
    }
    w.xkb = xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (w.xkb) xkb_context_set_log_fn(w.xkb, quiet_xkb);
    w.surface = wl_compositor_create_surface(w.compositor);
    wl_surface_add_listener(w.surface, &surface_listener, nullptr);
    // At a fractional scale the picture is drawn in the output's own
    // pixels, and the compositor told the window's size in points.
    if (w.fractions && w.viewporter) {
        w.viewport = wp_viewporter_get_viewport(w.viewporter, w.surface);
        w.fraction = wp_fractional_scale_manager_v1_get_fractional_scale(w.fractions, w.surface);
        wp_fractional_scale_v1_add_listener(w.fraction, &fraction_listener, nullptr);
    }
    make_toplevel();
    while (step == Step::ok && !w.configured) step = dispatch_once(&deadline);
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
    // libwayland takes a connection handed over in WAYLAND_SOCKET first.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (const char* socket = handed_socket()) w.where = std::string("the Wayland display on WAYLAND_SOCKET=") + socket;
    else
        w.where = std::string("the Wayland display ") + (name && *name ? name : "wayland-0");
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
    for (int i = 0; i < kColours; ++i) colours[i] = fit::xrgb(palette[i]);
    const Step step = take_events();
    if (step == Step::lost || step == Step::failed) lose();
    draw();
    wl_display_flush(w.display);
}

int wait_key() {
    while (!keys::pressed() && !w.close_asked && !ending::requested()) {
        if (w.redraw_pending) draw();
        const Step step = dispatch_once(nullptr);
        if (step == Step::lost || step == Step::failed) lose();
    }
    w.close_asked = false;
    return keys::take();
}

void close() {
    tear_down();
    ending::finish();
}

}  // namespace wayland_window
