// The floor under the window's present on X11: the X server taking one
// image of the picture's size from shared memory into a window
// (XShmPutImage, then XSync to wait for it), as often as present_bench
// presents. Prints the median in milliseconds.
//
// usage: shm_floor WIDTH HEIGHT [ROUNDS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 0, height = argc > 2 ? std::atoi(argv[2]) : 0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
    Display* display = width > 0 && height > 0 ? XOpenDisplay(nullptr) : nullptr;
    if (!display || !XShmQueryExtension(display)) {
        std::fputs("usage: shm_floor WIDTH HEIGHT [ROUNDS], on an X server with MIT-SHM\n", stderr);
        return 2;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                                        unsigned(height), 0, 0, 0);
    XMapWindow(display, window);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &segment, unsigned(width), unsigned(height));
    const size_t bytes = size_t(image->bytes_per_line) * unsigned(height);
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both have detached

    std::vector<double> took;
    for (int round = -5; round < rounds; ++round) {
        std::memset(image->data, round & 0xff, bytes);
        const auto start = std::chrono::steady_clock::now();
        XShmPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, unsigned(width),
                     unsigned(height), False);
        XSync(display, False);
        const std::chrono::duration<double, std::milli> one = std::chrono::steady_clock::now() - start;
        if (round >= 0) took.push_back(one.count());
    }
    std::sort(took.begin(), took.end());
    std::printf("%.3f\n", took[took.size() / 2]);
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return 0;
}
