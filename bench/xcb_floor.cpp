// The least an X11 program does to show a 640 x 480 picture: xcb, a window,
// the pixels in memory shared with the server (MIT-SHM by descriptor), one
// put, and a wait for a key. What the window's start-up is measured against
// (compare.sh). The picture is stripes of the programs' colours: the server
// copies as much whatever it shows.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>

int main() {
    const int width = 640, height = 480;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("xcb_floor: cannot open the display\n", stderr);
        return 1;
    }
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c, screen->root_depth, window, screen->root, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 9, "xcb_floor");
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);

    const size_t bytes = size_t(width) * height * 4;
    const int fd = memfd_create("xcb_floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0 || !xcb_get_extension_data(c, &xcb_shm_id)->present) return 1;
    auto* pixels = static_cast<uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    const uint32_t colours[] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[y * width + x] = colours[(x / 80 + y / 60) % 8];
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach_fd(c, segment, fd, 1);
    auto put = [&] {
        xcb_shm_put_image(c, window, gc, width, height, 0, 0, width, height, 0, 0, screen->root_depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        xcb_flush(c);
    };
    put();
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        free(event);
        if (type == XCB_KEY_PRESS) break;
        if (type == XCB_EXPOSE) put();
    }
    xcb_disconnect(c);
    return 0;
}
