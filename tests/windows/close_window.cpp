// Asks the top-level window of a title to close the way its close button
// does, with the system command the button sends, and waits until it has
// been handled.
//   close_window <title>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window <title>\n");
        return 2;
    }
    const HWND window = FindWindowA(nullptr, argv[1]);
    if (!window) {
        std::fprintf(stderr, "close_window: no window titled %s\n", argv[1]);
        return 1;
    }
    // Sent with a time limit, so a program that does not answer fails the
    // test instead of holding it.
    DWORD_PTR result;
    if (!SendMessageTimeoutA(window, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_ABORTIFHUNG, 10000, &result)) {
        std::fprintf(stderr, "close_window: %s did not answer\n", argv[1]);
        return 1;
    }
    return 0;
}
