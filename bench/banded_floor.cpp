// The least an X11 program does to show the 640 x 480 picture at the size
// the window takes on this screen (the largest whole scale of the screen
// less room for a frame, as fit.h puts it): xcb, a window on a black
// background, and the picture painted through the palette and the scale
// (fit.h) into one reused 1 MiB band of memory shared with the server
// (MIT-SHM by descriptor), each band put as it is painted, the next one
// waiting until the server has copied it; then a wait for a key. What the
// window's first picture is measured against on large screens
// (screen_sizes.sh): its cost is the picture's, whatever the screen.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/fit.h"

namespace {

constexpr size_t kBandBytes = 1 << 20;

xcb_connection_t* c;
uint8_t completion_event;

// Waits for the server to have copied the band; false when the connection
// ends first.
bool copied() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool done = (event->response_type & 0x7f) == completion_event;
        free(event);
        if (done) return true;
    }
    return false;
}

}  // namespace

int main() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("banded_floor: cannot open the display\n", stderr);
        return 1;
    }
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const fit::Area at = fit::place(screen->width_in_pixels - 16, screen->height_in_pixels - 64);
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(c, screen->root_depth, window, screen->root, 0, 0, uint16_t(at.width), uint16_t(at.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 12, "banded_floor");
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const int fd = memfd_create("banded_floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(kBandBytes)) != 0 || !shm->present) return 1;
    completion_event = uint8_t(shm->first_event + XCB_SHM_COMPLETION);
    auto* band = static_cast<uint8_t*>(mmap(nullptr, kBandBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach_fd(c, segment, fd, 1);
    // Stripes of the programs' colours: the server copies as much whatever
    // it shows.
    std::vector<uint8_t> picture(size_t(display::kWidth) * display::kHeight);
    for (int y = 0; y < display::kHeight; ++y)
        for (int x = 0; x < display::kWidth; ++x)
            picture[size_t(y) * display::kWidth + x] = uint8_t((x / 80 + y / 60) % 8);
    const uint32_t colours[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa};
    const size_t stride = size_t(at.width) * 4;
    const int rows = int(kBandBytes / stride);
    auto show = [&] {
        for (int top = 0; top < at.height; top += rows) {
            const int count = std::min(rows, at.height - top);
            if (top > 0 && !copied()) return false;
            fit::paint(band, stride, at.width, count, {0, -top, at.width, at.height}, picture.data(), colours, nullptr);
            xcb_shm_put_image(c, window, gc, uint16_t(at.width), uint16_t(count), 0, 0, uint16_t(at.width),
                              uint16_t(count), 0, int16_t(top), screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1,
                              segment, 0);
            xcb_flush(c);
        }
        return copied();
    };
    if (!show()) return 1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        free(event);
        if (type == XCB_KEY_PRESS) break;
        if (type == XCB_EXPOSE && !show()) break;
    }
    xcb_disconnect(c);
    return 0;
}
