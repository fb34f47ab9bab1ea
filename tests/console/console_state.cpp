// How the console on standard input is left, in one line: its display mode
// (text or graphics) and its switching mode (auto or process), for the
// console test's guest to report.
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>

#include <cstdio>

int main() {
    int kd = -1;
    vt_mode vt = {};
    if (ioctl(0, KDGETMODE, &kd) != 0 || ioctl(0, VT_GETMODE, &vt) != 0) {
        std::printf("kd=unknown vt=unknown\n");
        return 1;
    }
    std::printf("kd=%s vt=%s\n", kd == KD_TEXT ? "text" : "graphics", vt.mode == VT_AUTO ? "auto" : "process");
    return 0;
}
