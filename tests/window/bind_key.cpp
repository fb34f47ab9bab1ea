// Puts a keysym on the first keycode that has none, and leaves it there.
// xdotool binds a missing keysym only for the moment of its key press, so a
// client that reads the press a little later finds no character on it.
//   bind_key <keysym name>
#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bind_key <keysym name>\n");
        return 2;
    }
    KeySym keysym = XStringToKeysym(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (keysym == NoSymbol || !display) {
        std::fprintf(stderr, "bind_key: unknown keysym or no display\n");
        return 1;
    }
    int first, last, per_keycode;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &per_keycode);
    int keycode = first;
    while (keycode <= last && map[(keycode - first) * per_keycode] != NoSymbol) ++keycode;
    XFree(map);
    if (keycode > last) {
        std::fprintf(stderr, "bind_key: no free keycode\n");
        return 1;
    }
    XChangeKeyboardMapping(display, keycode, 1, &keysym, 1);
    XCloseDisplay(display);
    return 0;
}
