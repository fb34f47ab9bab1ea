// The window on Windows, drawn with GDI. The indexed picture is an 8-bit
// top-down DIB whose colour table is the palette; StretchDIBits puts it, by
// whole pixels, where the shared fit places it in the client area, and the
// rest is painted black. The process is DPI-aware per monitor, so Windows
// never stretches (and blurs) the window's pixels itself.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/display.h"
#include "platform/display/fit.h"
#include "platform/display/keys.h"

namespace {

using display::kColours;
using display::kHeight;
using display::kWidth;

// How a program ends when its console closes, its user logs off or Windows
// shuts down, the equivalents of a supervisor's SIGTERM and SIGHUP: with
// 128 + 15, what a POSIX shell shows for the programs on Linux, which die
// of SIGTERM. Windows' own STATUS_CONTROL_C_EXIT reads as Ctrl+C in the
// shells that show it, and Ctrl+C here is a key, ending with 0.
constexpr int kEndedStatus = 128 + 15;
// How long the console's handler leaves the window's thread to give
// everything back before it ends the process itself: within the 5 seconds
// Windows gives it after a console closes.
constexpr DWORD kGiveBackLimitMs = 4000;
// What the console's handler, on a thread of its own, posts to the window.
constexpr UINT kInterrupt = WM_APP;  // Ctrl+C, Ctrl+Break
constexpr UINT kEnd = WM_APP + 1;    // the console's close, logoff, shutdown

constexpr wchar_t kClassName[] = L"screenplots window";

struct Dib {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

HWND window = nullptr;
// The window, for the console's handler.
std::atomic<HWND> console_target{nullptr};
// The picture last shown, so painting can draw it again; black until the
// first one arrives.
uint8_t shown[kWidth * kHeight];
Dib dib;
bool quit_requested = false;

bool usable(DWORD standard) {
    const HANDLE handle = GetStdHandle(standard);
    return handle && handle != INVALID_HANDLE_VALUE;
}

// A program of the GUI subsystem has no console of its own. Started from
// one, it takes that console for each standard stream its parent gave it
// none of (a redirection keeps its file or pipe), so that its messages, the
// not-initialized one among them, reach whoever started it, and Ctrl+C
// typed there reaches it. Started from Explorer there is no console, and
// none pops up. Before main, so that every message can.
struct ParentConsole {
    ParentConsole() {
        const bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
        // Access is denied where the process is in a console already.
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
        if (!out) std::freopen("CONOUT$", "w", stdout);
        if (!err) std::freopen("CONOUT$", "w", stderr);
    }
};
const ParentConsole parent_console;

// The character a key types comes in the WM_CHAR (WM_SYSCHAR with Alt)
// that TranslateMessage queued for it just before the key's own message.
int character_queued(HWND hwnd) {
    MSG typed;
    if (PeekMessageW(&typed, hwnd, WM_CHAR, WM_CHAR, PM_REMOVE) ||
        PeekMessageW(&typed, hwnd, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE))
        return keys::character_of(typed.wParam);
    return 0;
}

void paint(HWND hwnd, HDC dc) {
    RECT client;
    GetClientRect(hwnd, &client);
    const fit::Area at = fit::place(client.right, client.bottom);
    // The black around the picture, band by band, so no pixel is painted
    // twice and nothing flickers.
    const LONG right = at.left + at.width, bottom = at.top + at.height;
    const RECT bands[] = {{0, 0, client.right, at.top},
                          {0, bottom, client.right, client.bottom},
                          {0, at.top, at.left, bottom},
                          {right, at.top, client.right, bottom}};
    for (const RECT& band : bands) FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Each picture pixel to the nearest target pixel, never blended.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, at.left, at.top, at.width, at.height, 0, 0, kWidth, kHeight, shown,
                  reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY);
}

BOOL WINAPI on_console_event(DWORD event);

void give_back() {
    console_target = nullptr;
    SetConsoleCtrlHandler(on_console_event, FALSE);
    if (window) DestroyWindow(window);
    window = nullptr;
}

// The session or the console is ending: as a supervisor's signal does on
// Linux, this gives everything back and ends the program at once.
[[noreturn]] void end_as_told() {
    give_back();
    std::exit(kEndedStatus);
}

LRESULT CALLBACK on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint_struct;
        const HDC dc = BeginPaint(hwnd, &paint_struct);
        paint(hwnd, dc);
        EndPaint(hwnd, &paint_struct);
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // WM_PAINT paints every pixel
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // Bit 30: the key was down already, this is its automatic repeat.
        const bool repeat = (lparam >> 30 & 1) != 0;
        keys::note({keys::is_modifier_virtual_key(uint32_t(wparam)), repeat, character_queued(hwnd)});
        return 0;
    }
    // Left to Windows, Alt released alone would open the window's menu,
    // which would then take the next key.
    case WM_SYSKEYUP:
    case WM_SYSCHAR: return 0;
    case WM_CLOSE:
    case kInterrupt:
        quit_requested = true;
        // Sent from another thread, this was handled inside GetMessage,
        // which would go on waiting: a posted message makes it return.
        PostMessageW(hwnd, WM_NULL, 0, 0);
        return 0;
    case kEnd: end_as_told();
    case WM_ENDSESSION:
        // Once this returns, the process may be ended at any moment.
        if (wparam) end_as_told();
        return 0;
    case WM_DPICHANGED: {
        // Onto a monitor of another DPI: the size Windows suggests for it.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

BOOL WINAPI on_console_event(DWORD event) {
    const HWND target = console_target;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (target) PostMessageW(target, kInterrupt, 0, 0);
        return TRUE;
    // Windows delivers these last two only where the window's thread gets no
    // WM_ENDSESSION.
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (target) PostMessageW(target, kEnd, 0, 0);
        // The window's thread ends the process once it has given back;
        // returning would let Windows end it first.
        Sleep(kGiveBackLimitMs);
        ExitProcess(kEndedStatus);
    }
    return FALSE;
}

// Per monitor where Windows has it (10, from 1703), else at the system's
// DPI. Looked up, so that the program still starts on older Windows.
void be_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto set_context = reinterpret_cast<SetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (!set_context || !set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
}

std::wstring wide(const char* text) {
    std::wstring result(std::strlen(text), L'\0');
    result.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, text, int(result.size()), &result[0], int(result.size()))));
    return result;
}

// The system's reason for the last failure, as words that follow a colon.
std::string last_error() {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && std::strchr(" .\r\n", reason.back())) reason.pop_back();
    return reason.empty() ? "unknown error" : reason;
}

bool register_class() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = on_message;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = kClassName;
    registered = RegisterClassExW(&window_class) != 0;
    return registered;
}

// The picture at the largest whole scale that fits the work area of the
// monitor Windows opens the window on, frame and all (below 640 x 480, the
// largest size of its shape), centred there.
void fit_to_work_area(HWND hwnd) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    RECT outer, inner;
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &inner);
    const int frame_width = (outer.right - outer.left) - inner.right;
    const int frame_height = (outer.bottom - outer.top) - inner.bottom;
    const RECT& work = monitor.rcWork;
    const int work_width = work.right - work.left, work_height = work.bottom - work.top;
    const fit::Area picture = fit::place(work_width - frame_width, work_height - frame_height);
    if (picture.width == 0) return;
    const int width = picture.width + frame_width, height = picture.height + frame_height;
    SetWindowPos(hwnd, nullptr, work.left + (work_width - width) / 2, work.top + (work_height - height) / 2, width,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Handles the messages that have come in, painting among them.
void take_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

namespace display {

bool open(const char* title) {
    keys::reset();
    quit_requested = false;
    std::memset(shown, 0, sizeof shown);
    dib = Dib();
    dib.header.biSize = sizeof dib.header;
    dib.header.biWidth = kWidth;
    dib.header.biHeight = -kHeight;  // top-down, as the picture's rows are
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 8;
    dib.header.biCompression = BI_RGB;
    dib.header.biClrUsed = kColours;
    be_dpi_aware();
    if (register_class())
        window = CreateWindowExW(0, kClassName, wide(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        std::fprintf(stderr, "%s: could not create the window: %s\n", title, last_error().c_str());
        return false;
    }
    fit_to_work_area(window);
    console_target = window;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    UpdateWindow(window);
    return true;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    std::memcpy(shown, pixels, sizeof shown);
    for (int i = 0; i < kColours; ++i) dib.colours[i] = {palette[i].b, palette[i].g, palette[i].r, 0};
    take_messages();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

int wait_key() {
    take_messages();
    while (!keys::pressed() && !quit_requested) {
        MSG message;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    quit_requested = false;
    return keys::take();
}

void close() { give_back(); }

}  // namespace display
