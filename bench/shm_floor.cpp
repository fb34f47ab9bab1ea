// The floor under the window's present on X11: the X server taking one
// image of the picture's size from shared memory into a window
// (ShmPutImage, then a round trip to wait for it), as often as
// present_bench presents. Prints the median in milliseconds.
//
// usage: shm_floor WIDTH HEIGHT [ROUNDS]
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 0, height = argc > 2 ? std::atoi(argv[2]) : 0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
    xcb_connection_t* c = width > 0 && height > 0 ? xcb_connect(nullptr, nullptr) : nullptr;
    if (!c || xcb_connection_has_error(c) || !xcb_get_extension_data(c, &xcb_shm_id)->present) {
        std::fputs("usage: shm_floor WIDTH HEIGHT [ROUNDS], on an X server with MIT-SHM\n", stderr);
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, screen->root_depth, window, screen->root, 0, 0, uint16_t(width), uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int fd = memfd_create("shm_floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) return 2;
    auto* pixels = static_cast<uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach_fd(c, segment, fd, 1);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    std::vector<double> took;
    for (int round = -5; round < rounds; ++round) {
        std::memset(pixels, round & 0xff, bytes);
        const auto start = std::chrono::steady_clock::now();
        xcb_shm_put_image(c, window, gc, uint16_t(width), uint16_t(height), 0, 0, uint16_t(width), uint16_t(height), 0,
                          0, screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const std::chrono::duration<double, std::milli> one = std::chrono::steady_clock::now() - start;
        if (round >= 0) took.push_back(one.count());
    }
    std::sort(took.begin(), took.end());
    std::printf("%.3f\n", took[took.size() / 2]);
    xcb_disconnect(c);
    return 0;
}
