// The desktop window on X11, through xcb. The indexed picture is painted in
// one pass through the palette and the fit (fit.h), a band of rows at a
// time, into a small ring of memory the X server shares (MIT-SHM), and
// each band put into the window as it is painted, onto the black the
// server keeps around the picture: what the window costs is the picture,
// never the window's size. Where the server can't share memory (a display
// on another machine), the bands go in requests of their own. Nothing is
// scaled after that, so the pixels stay sharp; 32-, 16- and 8-bit
// true-colour screens take them through their channels' masks.
//
// The X libraries are loaded as the window opens: a program that draws in
// a terminal, or finds no display, loads none of them.
//
// No server that stops answering holds the program past an ending signal:
// every wait of the open has its deadline (the setup's, on a thread of its
// own, is cut off by shutting the socket); after it, the program sleeps
// only in poll, on the connection and the ending signals' descriptor, and
// reads what has come without waiting.
// The two calls that may still wait inside the libraries (a flush into a
// full socket, and the keyboard map, fetched at the first key press) run
// as ending::Blocking, so that the first ending signal ends the program.
#include "platform/display/x11.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
// The header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/bounded.h"
#include "platform/display/ending.h"
#include "platform/display/fit.h"
#include "platform/display/keys.h"
#include "platform/display/library.h"
#include "platform/display/room.h"

namespace {

using display::kColours;
using display::kHeight;
using display::kWidth;

// The calls taken from each library, loaded by name at open.
// clang-format off
#define XCB_CALLS(CALL) \
    CALL(xcb_parse_display) CALL(xcb_connect_to_fd) CALL(xcb_connection_has_error) CALL(xcb_disconnect) \
    CALL(xcb_get_setup) CALL(xcb_setup_roots_iterator) CALL(xcb_screen_next) \
    CALL(xcb_screen_allowed_depths_iterator) CALL(xcb_depth_next) CALL(xcb_depth_visuals_iterator) \
    CALL(xcb_visualtype_next) CALL(xcb_setup_pixmap_formats) CALL(xcb_setup_pixmap_formats_length) \
    CALL(xcb_generate_id) CALL(xcb_get_file_descriptor) CALL(xcb_flush) \
    CALL(xcb_poll_for_event) CALL(xcb_poll_for_queued_event) CALL(xcb_poll_for_reply) CALL(xcb_wait_for_reply) \
    CALL(xcb_discard_reply) CALL(xcb_prefetch_extension_data) CALL(xcb_get_extension_data) \
    CALL(xcb_prefetch_maximum_request_length) CALL(xcb_get_maximum_request_length) \
    CALL(xcb_intern_atom) CALL(xcb_get_property) CALL(xcb_get_property_value) CALL(xcb_get_property_value_length) \
    CALL(xcb_create_window) CALL(xcb_change_property) CALL(xcb_map_window) CALL(xcb_create_gc) CALL(xcb_put_image) CALL(xcb_query_keymap) CALL(xcb_get_input_focus)
#define SHM_CALLS(CALL) CALL(xcb_shm_query_version) CALL(xcb_shm_attach_fd) CALL(xcb_shm_detach) CALL(xcb_shm_put_image)
#define XKB_CALLS(CALL) CALL(xcb_xkb_use_extension) CALL(xcb_xkb_select_events)
#define XKBCOMMON_CALLS(CALL) \
    CALL(xkb_context_new) CALL(xkb_context_set_log_fn) CALL(xkb_context_unref) CALL(xkb_keymap_unref) \
    CALL(xkb_state_new) CALL(xkb_state_unref) CALL(xkb_state_update_mask) CALL(xkb_state_key_get_one_sym) \
    CALL(xkb_state_key_get_utf32)
#define XKB_X11_CALLS(CALL) CALL(xkb_x11_get_core_keyboard_device_id) CALL(xkb_x11_keymap_new_from_device)
// clang-format on

#define DECLARE(name) decltype(&::name) name;
struct Calls {
    // The extensions' names, as their libraries hold them.
    xcb_extension_t* xcb_big_requests_id;
    xcb_extension_t* xcb_shm_id;
    xcb_extension_t* xcb_xkb_id;
    XCB_CALLS(DECLARE) SHM_CALLS(DECLARE) XKB_CALLS(DECLARE) XKBCOMMON_CALLS(DECLARE) XKB_X11_CALLS(DECLARE)
};
#undef DECLARE
Calls x;
bool loaded = false;

// Each library with its calls, and the extensions' names, as their
// libraries hold them; false, with why, at the first one missing.
bool load(std::string& why) {
    if (loaded) return true;
#define FIND(name) from.find(#name, x.name);
    {
        libraries::Library from({"libxcb.so.1", "libxcb1"});
        XCB_CALLS(FIND) FIND(xcb_big_requests_id)
        if (!from.complete(why)) return false;
    }
    {
        libraries::Library from({"libxcb-shm.so.0", "libxcb-shm0"});
        SHM_CALLS(FIND) FIND(xcb_shm_id)
        if (!from.complete(why)) return false;
    }
    {
        libraries::Library from({"libxcb-xkb.so.1", "libxcb-xkb1"});
        XKB_CALLS(FIND) FIND(xcb_xkb_id)
        if (!from.complete(why)) return false;
    }
    {
        libraries::Library from({"libxkbcommon.so.0", "libxkbcommon0"});
        XKBCOMMON_CALLS(FIND)
        if (!from.complete(why)) return false;
    }
    {
        libraries::Library from({"libxkbcommon-x11.so.0", "libxkbcommon-x11-0"});
        XKB_X11_CALLS(FIND)
        if (!from.complete(why)) return false;
    }
#undef FIND
    loaded = true;
    return true;
}

// Room left on the usable desktop for the title bar and borders, which are
// not known before the window exists.
constexpr int kDecorationWidth = 16;
constexpr int kDecorationHeight = 64;
// An authority file is a few entries; one that runs on past this (a device,
// a pipe that never ends) is not one.
constexpr size_t kMostAuthorityBytes = 1 << 20;
// The X authority families (Xauth.h).
constexpr uint16_t kFamilyInternet = 0, kFamilyInternet6 = 6, kFamilyLocal = 256, kFamilyWild = 65535;
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
// The picture goes to the server through a ring of this many bytes, in
// bands of half of it, so that the server copies one band while the next is
// painted, and what the window costs is the picture's size, never the
// window's. A picture that fits the ring whole stays in it, for exposures.
constexpr size_t kRingBytes = 2 << 20;
constexpr size_t kBandBytes = kRingBytes / 2;

std::string program;       // the program's name, for messages
std::string display_name;  // DISPLAY

xcb_connection_t* connection = nullptr;
xcb_window_t window = 0;
xcb_gcontext_t gc = 0;
uint8_t depth = 0;
xcb_atom_t wm_protocols = 0, wm_delete_window = 0;
int width = 0, height = 0;  // the window's, as the server last told
// The channels of the window's pixels, the palette in them, and how the
// server lays pixels out: bytes a pixel (4, 2 or 1) and the alignment of a
// row, in bytes.
uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
uint32_t colours[kColours];
uint16_t colours16[kColours];
uint8_t colours8[kColours];
int pixel_bytes = 4;
int row_alignment = 4;

// The ring: in memory shared with the server (segment not 0), else the
// program's own.
uint8_t* ring = nullptr;
uint32_t segment = 0;
uint8_t shm_opcode = 0;         // MIT-SHM's requests, 0 when not used
uint8_t shm_event = 0;          // its completion events' code
uint8_t xkb_event = 0;          // the keyboard extension's events, 0 when not used
size_t most_request_bytes = 0;  // for pixels sent in requests
// The server refused the shared memory: the pixels go in requests until
// the window's size changes, when sharing is tried again.
bool shm_refused = false;
// The ring's halves the server has yet to copy (a completion to come).
bool in_flight[2] = {false, false};
// The window size whose picture the ring holds whole (0: none).
int kept_width = 0, kept_height = 0;
// The size for which no memory could be had (room.h).
room::Tries ring_tries;
// The picture last shown, so exposure and resizing can show it again;
// black until the first present.
uint8_t shown[kWidth * kHeight];
bool repaint = false;  // the size changed: paint all again
bool reput = false;    // exposed: put the pixels again
bool close_requested = false;

// Keys down, a bit per keycode, to tell a key's automatic repeat from a
// new press: as the window opened, as the focus came (KeymapNotify), and
// as presses and releases went by. X repeats a key as a release and a press
// with the same time.
uint8_t keys_down[32];
uint8_t released_key = 0;
uint32_t released_at = 0;
xkb_context* context = nullptr;
xkb_keymap* keymap = nullptr;  // fetched at the first key press
bool keymap_failed = false;

// ---- The bounded open: every wait on the server has the open's deadline,
// so that a server that accepts and never answers is no display.

const bounded::Deadline* open_deadline = nullptr;
bool late = false;  // the open's deadline passed

// Waits for a non-blocking connect to finish; 0 when it did, else the error.
int connected(int fd) {
    switch (bounded::wait(fd, POLLOUT, open_deadline)) {
    case bounded::Woken::ready: break;
    case bounded::Woken::late: late = true; return ETIMEDOUT;
    default: return EINTR;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// connect(), bounded by the open's deadline; the socket stays non-blocking,
// as xcb keeps it.
bool connect_bounded(int fd, const sockaddr* address, socklen_t length) {
    // A local server whose queue of connections is full (EAGAIN) is asked
    // again now and then, until the deadline.
    while (connect(fd, address, length) != 0) {
        if (errno == EINPROGRESS) {
            errno = connected(fd);
            return errno == 0;
        }
        if (errno != EAGAIN) return false;
        const bounded::Deadline retry(100);
        if (bounded::wait(-1, 0, &retry) != bounded::Woken::late || !open_deadline->left_ms()) {
            late = !open_deadline->left_ms();
            errno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

// Where the display is, as X authority files name it.
struct Peer {
    uint16_t family = kFamilyLocal;
    std::string address;
};

std::string host_name() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

int connect_unix(int number, std::string& why) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // The abstract name first, as xcb does, then the file.
    for (bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + abstract, path.data(), path.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + abstract + path.size());
        if (connect_bounded(fd, reinterpret_cast<sockaddr*>(&address), length)) return fd;
        const int error = errno;
        ::close(fd);
        errno = error;
        if (!abstract || (error != ECONNREFUSED && error != ENOENT)) break;
    }
    why = std::strerror(errno);
    return -1;
}

int connect_tcp(const std::string& host, int number, Peer& peer, std::string& why) {
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int failed = getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found);
    if (failed != 0) {
        why = failed == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failed);
        return -1;
    }
    int fd = -1;
    why = "no address";
    for (addrinfo* at = found; at && fd < 0 && !late; at = at->ai_next) {
        fd = socket(at->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        if (!connect_bounded(fd, at->ai_addr, at->ai_addrlen)) {
            why = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The authority file names a display on this machine by the host's name.
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
        const char* bytes = reinterpret_cast<const char*>(&in);
        if (bytes[0] != 127) peer = {kFamilyInternet, std::string(bytes, 4)};
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        const char* bytes = reinterpret_cast<const char*>(&in6);
        if (IN6_IS_ADDR_V4MAPPED(&in6)) peer = {kFamilyInternet, std::string(bytes + 12, 4)};
        else
            peer = {kFamilyInternet6, std::string(bytes, 16)};
    }
    return fd;
}

// The authority file's whole contents; false when it runs on past
// kMostAuthorityBytes. A file that can't be read is an empty one.
bool read_authority(std::string& path, std::string& contents) {
    const char* named = std::getenv("XAUTHORITY");
    const char* home = std::getenv("HOME");
    path = named && *named ? named : home ? std::string(home) + "/.Xauthority" : std::string();
    contents.clear();
    if (path.empty()) return true;
    // Not waiting for a writer, should it be a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    char buffer[16384];
    ssize_t got;
    while (contents.size() <= kMostAuthorityBytes && (got = read(fd, buffer, sizeof buffer)) > 0)
        contents.append(buffer, size_t(got));
    ::close(fd);
    return contents.size() <= kMostAuthorityBytes;
}

// The display's MIT-MAGIC-COOKIE-1 in the authority file, picked as libXau
// picks it: the first entry for this address (or any) and display number.
// An entry cut short ends the file.
std::string find_cookie(const std::string& file, const Peer& peer, const std::string& number) {
    size_t at = 0;
    auto read16 = [&](uint16_t& value) {
        if (file.size() - at < 2) return false;
        value = uint16_t(uint8_t(file[at]) << 8 | uint8_t(file[at + 1]));
        at += 2;
        return true;
    };
    auto counted = [&](std::string& value) {
        uint16_t length;
        if (!read16(length) || file.size() - at < length) return false;
        value.assign(file, at, length);
        at += length;
        return true;
    };
    uint16_t family;
    std::string address, entry_number, name, data;
    while (read16(family) && counted(address) && counted(entry_number) && counted(name) && counted(data)) {
        const bool here = family == kFamilyWild || (family == peer.family && address == peer.address);
        if (here && (entry_number.empty() || entry_number == number) && name == kCookieName) return data;
    }
    return {};
}

// The setup, with what the library says of a server's refusal held back:
// xcb writes the server's own words to standard error. Sets refused when
// the server refused (rather than vanished).
// xcb reads the setup's reply with no bound, so the setup runs on a thread
// of its own, which takes no signals; the open waits for it until its
// deadline, and then shuts the socket, which ends the setup's read.
struct Setup {
    int fd;
    xcb_auth_info_t* auth;
    int done;  // written once the setup returned
    xcb_connection_t* made;
};

void* set_up(void* argument) {
    auto* setup = static_cast<Setup*>(argument);
    setup->made = x.xcb_connect_to_fd(setup->fd, setup->auth);
    const char byte = 0;
    if (write(setup->done, &byte, 1) < 0) {
        // The open then waits to its deadline, and joins.
    }
    return nullptr;
}

xcb_connection_t* connect_bounded(int fd, xcb_auth_info_t* auth) {
    int done[2];
    if (pipe2(done, O_CLOEXEC) != 0) return nullptr;
    Setup setup = {fd, auth, done[1], nullptr};
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_t thread;
    const bool running = pthread_create(&thread, nullptr, set_up, &setup) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (running) {
        if (bounded::wait(done[0], POLLIN, open_deadline) != bounded::Woken::ready) {
            late = true;
            shutdown(fd, SHUT_RDWR);
        }
        pthread_join(thread, nullptr);
    }
    ::close(done[0]);
    ::close(done[1]);
    return setup.made;
}

xcb_connection_t* connect_held(int fd, const std::string& cookie, bool& refused) {
    xcb_auth_info_t auth = {int(sizeof kCookieName - 1), const_cast<char*>(kCookieName), int(cookie.size()),
                            const_cast<char*>(cookie.data())};
    int said[2] = {-1, -1};
    const int saved = pipe2(said, O_CLOEXEC | O_NONBLOCK) == 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    const bool held = saved >= 0 && dup2(said[1], STDERR_FILENO) >= 0;
    xcb_connection_t* made = connect_bounded(fd, cookie.empty() ? nullptr : &auth);
    if (held) dup2(saved, STDERR_FILENO);
    char byte;
    refused = held && !late && read(said[0], &byte, 1) == 1;
    for (int fd_held : {said[0], said[1], saved})
        if (fd_held >= 0) ::close(fd_held);
    return made;
}

[[noreturn]] void lost();

void drop_ring() {
    if (ring) munmap(ring, kRingBytes);
    ring = nullptr;
    // A segment the server refused is not its to detach.
    if (segment && !shm_refused && connection && !x.xcb_connection_has_error(connection))
        x.xcb_shm_detach(connection, segment);
    segment = 0;
    in_flight[0] = in_flight[1] = false;
    kept_width = kept_height = 0;
}

void tear_down() {
    drop_ring();
    if (connection) x.xcb_disconnect(connection);
    connection = nullptr;
    if (keymap) x.xkb_keymap_unref(keymap);
    keymap = nullptr;
    if (context) x.xkb_context_unref(context);
    context = nullptr;
}

// ---- The pixels.

// A channel's 8 bits spread over its mask.
uint32_t channel(uint8_t value, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const uint32_t most = mask >> shift;
    return (uint32_t(value) * most + 127) / 255 << shift;
}

// The ring, shared with the server unless it refused; false when no memory
// can be had at all. A local failure to share keeps MIT-SHM for the next
// time: only the server's refusal sets it aside.
bool make_ring() {
    const bool share = shm_opcode && !shm_refused;
    if (ring && (segment != 0) == share) return true;
    drop_ring();
    if (share) {
        // Shared as a descriptor, which the server maps: nothing outlives
        // the two processes.
        const int fd = memfd_create("x11-window", MFD_CLOEXEC);
        void* mapped = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, off_t(kRingBytes)) == 0)
            mapped = mmap(nullptr, kRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) {
            ring = static_cast<uint8_t*>(mapped);
            segment = x.xcb_generate_id(connection);
            x.xcb_shm_attach_fd(connection, segment, fd, 1);  // the library closes fd once sent
            return true;
        }
        if (fd >= 0) ::close(fd);
    }
    void* mapped = mmap(nullptr, kRingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    ring = static_cast<uint8_t*>(mapped);
    return true;
}

// Bytes a row of `columns` pixels takes, as the server lays it out.
size_t row_bytes(int columns) {
    const size_t bytes = size_t(columns) * size_t(pixel_bytes);
    return (bytes + size_t(row_alignment) - 1) / size_t(row_alignment) * size_t(row_alignment);
}

// Puts `rows` rows of `columns` pixels, at `offset` in the ring, into the
// window at left, top. Shared, the server says when it has copied them
// where `completion` asks it to.
void put(size_t offset, int columns, int rows, int left, int top, bool completion) {
    if (segment) {
        x.xcb_shm_put_image(connection, window, gc, uint16_t(columns), uint16_t(rows), 0, 0, uint16_t(columns),
                            uint16_t(rows), int16_t(left), int16_t(top), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, completion,
                            segment, uint32_t(offset));
        return;
    }
    // Whole rows, as many as a request takes.
    const size_t stride = row_bytes(columns);
    const int per_request = int(std::min<size_t>(most_request_bytes / stride, 65535));
    if (per_request < 1) return;
    for (int y = 0; y < rows; y += per_request) {
        const int count = std::min(per_request, rows - y);
        x.xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(columns), uint16_t(count),
                        int16_t(left), int16_t(top + y), 0, depth, uint32_t(stride * size_t(count)),
                        ring + offset + stride * size_t(y));
    }
}

// Paints rows [top, top + rows) of the picture, placed at `at`, at `offset`
// in the ring.
void paint_band(size_t offset, const fit::Area& at, int top, int rows) {
    const size_t stride = row_bytes(at.width);
    const fit::Area in_band = {0, -top, at.width, at.height};
    uint8_t* band = ring + offset;
    if (pixel_bytes == 4) fit::paint(band, stride, at.width, rows, in_band, shown, colours, nullptr);
    else if (pixel_bytes == 2)
        fit::paint(band, stride, at.width, rows, in_band, shown, colours16, nullptr);
    else
        fit::paint(band, stride, at.width, rows, in_band, shown, colours8, nullptr);
}

void flush() {
    ending::Blocking blocking;  // a server that takes nothing more fills the socket
    x.xcb_flush(connection);
}

void take_events();
bool take_queued_events();
void end_if_lost();

// Sleeps until the server has sent something or an ending signal came.
void sleep_on_connection() {
    flush();
    if (bounded::wait(x.xcb_get_file_descriptor(connection), POLLIN, nullptr) == bounded::Woken::failed) lost();
}

// Waits until the server has handled every request sent: a round trip,
// taking in the events meanwhile. An ending signal ends the wait.
void wait_for_server() {
    const unsigned marker = x.xcb_get_input_focus(connection).sequence;
    for (;;) {
        take_events();
        if (ending::requested()) {
            x.xcb_discard_reply(connection, marker);
            return;
        }
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const bool came = x.xcb_poll_for_reply(connection, marker, &reply, &error);
        std::free(reply);
        std::free(error);
        end_if_lost();
        if (came) return;
        // Looking for the reply may have read events: those first.
        if (!take_queued_events()) sleep_on_connection();
    }
}

// Waits until the server has copied the ring's half `half`; false when an
// ending signal came first, or the server refused the shared memory.
bool settled(int half) {
    while (in_flight[half]) {
        take_events();
        end_if_lost();
        if (ending::requested() || shm_refused) return false;
        if (in_flight[half]) {
            if (!take_queued_events()) sleep_on_connection();
        }
    }
    return !shm_refused;
}

// Shows the picture at the window's size, on the black the server keeps
// around it: painted in bands, each put as soon as it is painted. Where no
// memory can be had, the window keeps what it shows until its size changes.
void show() {
    repaint = reput = false;
    const fit::Area at = fit::place(std::max(width, 1), std::max(height, 1));
    if (!ring_tries.worth_trying(width, height)) return;
    if (!make_ring()) {
        ring_tries.failed(width, height);
        return;
    }
    ring_tries.had();
    const size_t stride = row_bytes(at.width);
    const int band_rows = int(kBandBytes / stride);  // a row is at most 32767 x 4 bytes
    // A picture that fits the ring is laid out in it whole, and stays.
    const bool whole = stride * size_t(at.height) <= kRingBytes;
    kept_width = kept_height = 0;
    for (int top = 0, band = 0; top < at.height; top += band_rows, ++band) {
        const int rows = std::min(band_rows, at.height - top);
        const int half = band % 2;
        const size_t offset = whole ? stride * size_t(top) : kBandBytes * size_t(half);
        if (!whole && segment && !settled(half)) {
            if (shm_refused) repaint = true;
            return;
        }
        paint_band(offset, at, top, rows);
        in_flight[half] = !whole && segment;
        put(offset, at.width, rows, at.left, at.top + top, in_flight[half]);
        flush();
    }
    wait_for_server();
    if (whole && !shm_refused) {
        kept_width = width;
        kept_height = height;
    }
}

// Puts the picture the ring holds whole again (an exposure).
void put_kept() {
    const fit::Area at = fit::place(std::max(width, 1), std::max(height, 1));
    const size_t stride = row_bytes(at.width);
    const int band_rows = int(kBandBytes / stride);
    for (int top = 0; top < at.height; top += band_rows)
        put(stride * size_t(top), at.width, std::min(band_rows, at.height - top), at.left, at.top + top, false);
    flush();
}

// ---- Keys.

bool is_down(uint8_t key) { return keys_down[key / 8] >> (key % 8) & 1; }
void set_down(uint8_t key, bool down) {
    if (down) keys_down[key / 8] = uint8_t(keys_down[key / 8] | 1 << (key % 8));
    else
        keys_down[key / 8] = uint8_t(keys_down[key / 8] & ~(1 << (key % 8)));
}

void silent(xkb_context*, xkb_log_level, const char*, va_list) {}

// The keyboard's map, fetched when a key first needs it, so that the window
// opens without waiting for it; null when the server has none to give.
xkb_keymap* current_keymap() {
    if (keymap || keymap_failed) return keymap;
    ending::Blocking blocking;  // xkbcommon waits on the server itself
    if (!context) {
        context =
            x.xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        if (context) x.xkb_context_set_log_fn(context, silent);
    }
    const int32_t keyboard = context ? x.xkb_x11_get_core_keyboard_device_id(connection) : -1;
    if (keyboard >= 0)
        keymap = x.xkb_x11_keymap_new_from_device(context, connection, keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
    keymap_failed = !keymap;
    return keymap;
}

// What the key pressed means with the modifiers and group the event gives.
// Without a keyboard map, a key with no character.
keys::Press judge(const xcb_key_press_event_t& event) {
    keys::Press press;
    xkb_keymap* map = current_keymap();
    xkb_state* state = map ? x.xkb_state_new(map) : nullptr;
    if (!state) return press;
    x.xkb_state_update_mask(state, event.state & 0xff, 0, 0, 0, 0, (event.state >> 13) & 3);
    press.modifier = keys::is_modifier_keysym(x.xkb_state_key_get_one_sym(state, event.detail));
    press.character = keys::character_of(x.xkb_state_key_get_utf32(state, event.detail));
    x.xkb_state_unref(state);
    return press;
}

void take_key(const xcb_key_press_event_t& event, bool pressed) {
    const uint8_t key = event.detail;
    if (!pressed) {
        set_down(key, false);
        released_key = key;
        released_at = event.time;
        return;
    }
    const bool repeat = is_down(key) || (key == released_key && event.time == released_at);
    set_down(key, true);
    if (repeat || keys::pressed()) return;
    keys::note(judge(event));
}

// ---- Events.

// The map is fetched again when a key next needs it.
void forget_keymap() {
    if (keymap) x.xkb_keymap_unref(keymap);
    keymap = nullptr;
    keymap_failed = false;
}

void handle(const xcb_generic_event_t* event) {
    if (shm_event && (event->response_type & 0x7f) == shm_event + XCB_SHM_COMPLETION) {
        const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
        if (done->shmseg == segment) in_flight[std::min<uint32_t>(done->offset / kBandBytes, 1)] = false;
        return;
    }
    // The keyboard extension's events share one code; their kind follows.
    if (xkb_event && (event->response_type & 0x7f) == xkb_event) {
        const uint8_t kind = reinterpret_cast<const uint8_t*>(event)[1];
        if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) forget_keymap();
        return;
    }
    switch (event->response_type & 0x7f) {
    case 0: {
        // An error: the only request that may fail is the shared memory's
        // (a server that can't map it); the pixels then go in requests,
        // until the size changes. The ring is let go outside any band's
        // painting.
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        if (shm_opcode && error->major_code == shm_opcode) {
            shm_refused = true;
            in_flight[0] = in_flight[1] = false;
            kept_width = kept_height = 0;
            repaint = true;
        }
        break;
    }
    case XCB_EXPOSE: reput = true; break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window == window && (configure->width != width || configure->height != height)) {
            width = configure->width;
            height = configure->height;
            shm_refused = false;
            repaint = true;
        }
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        take_key(*reinterpret_cast<const xcb_key_press_event_t*>(event),
                 (event->response_type & 0x7f) == XCB_KEY_PRESS);
        break;
    case XCB_KEYMAP_NOTIFY: {
        // Keycodes 8 to 255, from the vector's second byte.
        const auto* keymap_state = reinterpret_cast<const xcb_keymap_notify_event_t*>(event);
        std::memcpy(keys_down + 1, keymap_state->keys, sizeof keymap_state->keys);
        break;
    }
    case XCB_MAPPING_NOTIFY:
        if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request != XCB_MAPPING_POINTER) forget_keymap();
        break;
    case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == wm_protocols && message->format == 32 && message->data.data32[0] == wm_delete_window)
            close_requested = true;
        break;
    }
    }
}

// Handles the events that have come in, reading what the server has sent.
void take_events() {
    while (xcb_generic_event_t* event = x.xcb_poll_for_event(connection)) {
        handle(event);
        std::free(event);
    }
}

// Handles the events already read; true when there were some.
bool take_queued_events() {
    bool any = false;
    while (xcb_generic_event_t* event = x.xcb_poll_for_queued_event(connection)) {
        handle(event);
        std::free(event);
        any = true;
    }
    return any;
}

[[noreturn]] void lost() {
    std::fprintf(stderr, "%s: lost the connection to the X display %s\n", program.c_str(), display_name.c_str());
    tear_down();
    ending::finish();
    std::exit(1);
}

void end_if_lost() {
    if (x.xcb_connection_has_error(connection)) lost();
}

// ---- The open.

template <typename Reply>
Reply* reply_to(unsigned sequence) {
    return static_cast<Reply*>(x.xcb_wait_for_reply(connection, sequence, nullptr));
}

// Waits, to the open's deadline, until the server has answered every
// request sent: the calls that wait for a reply inside xcb then find it
// read. False when the server is late or gone.
bool answered() {
    const unsigned marker = x.xcb_get_input_focus(connection).sequence;
    x.xcb_flush(connection);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const bool came = x.xcb_poll_for_reply(connection, marker, &reply, &error);
        std::free(reply);
        std::free(error);
        if (x.xcb_connection_has_error(connection)) return false;
        if (came) return true;
        const bounded::Woken woken = bounded::wait(x.xcb_get_file_descriptor(connection), POLLIN, open_deadline);
        if (woken == bounded::Woken::late) late = true;
        if (woken != bounded::Woken::ready) return false;
    }
}

xcb_atom_t atom_of(unsigned sequence) {
    auto* reply = reply_to<xcb_intern_atom_reply_t>(sequence);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void set_property(xcb_atom_t property, xcb_atom_t type, uint8_t format, size_t count, const void* data) {
    x.xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format, uint32_t(count), data);
}

enum class Opened { yes, no, lost };

// The visual of the screen's root, where its colours are true colour (its
// channels' masks): the one the picture is painted in, 4, 2 or 1 bytes a
// pixel. False, with why, on a screen of another kind.
bool take_visual(const xcb_setup_t* setup, const xcb_screen_t* screen, std::string& why) {
    bool true_colour = false;
    for (auto depths = x.xcb_screen_allowed_depths_iterator(screen); depths.rem; x.xcb_depth_next(&depths)) {
        for (auto visuals = x.xcb_depth_visuals_iterator(depths.data); visuals.rem; x.xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t* visual = visuals.data;
            if (visual->visual_id != screen->root_visual) continue;
            true_colour =
                visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR || visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
            depth = depths.data->depth;
            red_mask = visual->red_mask;
            green_mask = visual->green_mask;
            blue_mask = visual->blue_mask;
        }
    }
    if (!true_colour || !red_mask || !green_mask || !blue_mask) {
        why = "the X display " + display_name + " shows no true colour (its screen's colours come from a palette)";
        return false;
    }
    const xcb_format_t* formats = x.xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < x.xcb_setup_pixmap_formats_length(setup); ++i) {
        const xcb_format_t& format = formats[i];
        if (format.depth != depth) continue;
        const int bits = format.bits_per_pixel, pad = format.scanline_pad;
        if ((bits == 32 || bits == 16 || bits == 8) && bits >= depth && pad >= 8 && pad <= 32 && pad % 8 == 0) {
            pixel_bytes = bits / 8;
            row_alignment = std::max(pad / 8, pixel_bytes);
            return true;
        }
    }
    why = "the X display " + display_name + " lays its " + std::to_string(depth) +
          "-bit pixels out in a way the window can't paint";
    return false;
}

Opened make_window(const char* title, bool local, std::string& why) {
    const xcb_setup_t* setup = x.xcb_get_setup(connection);
    int screen_number = 0;
    char* host = nullptr;
    int number = 0;
    x.xcb_parse_display(display_name.c_str(), &host, &number, &screen_number);
    std::free(host);
    auto roots = x.xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && roots.rem; ++i) x.xcb_screen_next(&roots);
    if (!roots.rem) {
        why = "the X display " + display_name + " has no such screen";
        return Opened::no;
    }
    const xcb_screen_t* screen = roots.data;
    if (!take_visual(setup, screen, why)) return Opened::no;

    // One round of requests and their replies: the extensions, the names,
    // and the keys down as the window opens.
    x.xcb_prefetch_extension_data(connection, x.xcb_shm_id);
    x.xcb_prefetch_extension_data(connection, x.xcb_xkb_id);
    x.xcb_prefetch_extension_data(connection, x.xcb_big_requests_id);
    const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME",
                           "UTF8_STRING",  "_NET_WM_PID",      "_NET_WORKAREA"};
    unsigned asked[6];
    for (int i = 0; i < 6; ++i)
        asked[i] = x.xcb_intern_atom(connection, i == 5, uint16_t(std::strlen(names[i])), names[i]).sequence;
    const unsigned keys_asked = x.xcb_query_keymap(connection).sequence;
    if (!answered()) return Opened::lost;
    const xcb_query_extension_reply_t* shm = x.xcb_get_extension_data(connection, x.xcb_shm_id);
    const xcb_query_extension_reply_t* xkb = x.xcb_get_extension_data(connection, x.xcb_xkb_id);
    xcb_atom_t atoms[6];
    for (int i = 0; i < 6; ++i) atoms[i] = atom_of(asked[i]);
    if (auto* down = reply_to<xcb_query_keymap_reply_t>(keys_asked)) {
        std::memcpy(keys_down, down->keys, sizeof keys_down);
        std::free(down);
    }
    if (x.xcb_connection_has_error(connection)) return Opened::lost;
    wm_protocols = atoms[0];
    wm_delete_window = atoms[1];

    // The second: the desktop's usable area, and shared memory by
    // descriptor (MIT-SHM 1.2), which needs a local socket. The keyboard
    // extension makes the keys' events carry the group.
    const bool shared = local && shm && shm->present;
    const unsigned version_asked = shared ? x.xcb_shm_query_version(connection).sequence : 0;
    const unsigned area_asked =
        atoms[5] ? x.xcb_get_property(connection, 0, screen->root, atoms[5], XCB_ATOM_CARDINAL, 0, 4).sequence : 0;
    // A client of the extension gets no core MappingNotify: a changed
    // keyboard map (xdotool binding a key for a moment, a new layout) is
    // told by the extension's own events, which it asks for here.
    xkb_event = 0;
    if (xkb && xkb->present) {
        x.xcb_discard_reply(connection,
                            x.xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION).sequence);
        const uint16_t notices = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        x.xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, notices, 0, notices, 0xffff, 0xffff, nullptr);
        xkb_event = xkb->first_event;
    }
    // Pixels in requests of their own, should shared memory fail.
    x.xcb_prefetch_maximum_request_length(connection);
    if (!answered()) return Opened::lost;
    const int screen_width = screen->width_in_pixels, screen_height = screen->height_in_pixels;
    int area_left = 0, area_top = 0, area_width = screen_width, area_height = screen_height;
    if (area_asked) {
        if (auto* area = reply_to<xcb_get_property_reply_t>(area_asked)) {
            // Any numbers at all: the area is what of it lies on the screen,
            // and the whole screen where none does.
            if (area->format == 32 && area->value_len >= 4 &&
                x.xcb_get_property_value_length(area) >= int(4 * sizeof(uint32_t))) {
                const uint32_t* value = static_cast<const uint32_t*>(x.xcb_get_property_value(area));
                const uint32_t left = std::min<uint32_t>(value[0], uint32_t(screen_width));
                const uint32_t top = std::min<uint32_t>(value[1], uint32_t(screen_height));
                const uint32_t w = std::min<uint32_t>(value[2], uint32_t(screen_width) - left);
                const uint32_t h = std::min<uint32_t>(value[3], uint32_t(screen_height) - top);
                if (w > 0 && h > 0) {
                    area_left = int(left);
                    area_top = int(top);
                    area_width = int(w);
                    area_height = int(h);
                }
            }
            std::free(area);
        }
    }
    shm_opcode = 0;
    if (version_asked) {
        if (auto* version = reply_to<xcb_shm_query_version_reply_t>(version_asked)) {
            if (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2)) {
                shm_opcode = shm->major_opcode;
                shm_event = shm->first_event;
            }
            std::free(version);
        }
    }
    most_request_bytes = size_t(x.xcb_get_maximum_request_length(connection)) * 4 - 32;
    if (x.xcb_connection_has_error(connection)) return Opened::lost;

    // The picture as it fits the usable area, with room for the window's
    // frame: the largest whole scale, or scaled down on a small screen;
    // centred in the area.
    const fit::Area first =
        fit::place(std::max(area_width - kDecorationWidth, 1), std::max(area_height - kDecorationHeight, 1));
    width = first.width;
    height = first.height;
    const int left = area_left + (area_width - width) / 2;
    const int top = area_top + (area_height - height) / 2;
    window = x.xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
                            XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_KEYMAP_STATE | XCB_EVENT_MASK_FOCUS_CHANGE |
                            XCB_EVENT_MASK_ENTER_WINDOW;
    // The server keeps the window black around the picture, and where
    // nothing is drawn yet.
    const uint32_t values[] = {screen->black_pixel, events};
    x.xcb_create_window(connection, depth, window, screen->root, int16_t(left), int16_t(top), uint16_t(width),
                        uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const size_t title_length = std::strlen(title);
    set_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title_length, title);
    if (atoms[2] && atoms[3]) set_property(atoms[2], atoms[3], 8, title_length, title);
    const std::string klass = std::string(title) + '\0' + title + '\0';
    set_property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, klass.size(), klass.data());
    set_property(wm_protocols, XCB_ATOM_ATOM, 32, 1, &wm_delete_window);
    const uint32_t pid = uint32_t(getpid());
    if (atoms[4]) set_property(atoms[4], XCB_ATOM_CARDINAL, 32, 1, &pid);
    const std::string machine = host_name();
    set_property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, machine.size(), machine.data());
    // Size hints: the position and size are the program's own (PPosition,
    // PSize), so that a window manager may keep them.
    uint32_t hints[18] = {4 | 8, uint32_t(left), uint32_t(top), uint32_t(width), uint32_t(height)};
    set_property(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    gc = x.xcb_generate_id(connection);
    x.xcb_create_gc(connection, gc, window, 0, nullptr);
    x.xcb_map_window(connection, window);
    x.xcb_flush(connection);
    if (x.xcb_connection_has_error(connection)) return Opened::lost;
    return Opened::yes;
}

Opened connect_and_make(const char* title, std::string& why) {
    char* host_part = nullptr;
    int number = 0, screen_number = 0;
    if (!x.xcb_parse_display(display_name.c_str(), &host_part, &number, &screen_number)) {
        why = "DISPLAY=" + display_name + " names no X display";
        return Opened::no;
    }
    const std::string host = host_part;
    std::free(host_part);
    const size_t slash = display_name.rfind('/');
    const std::string protocol = slash == std::string::npos ? "" : display_name.substr(0, slash);
    const bool local = (host.empty() || host == "unix") && (protocol.empty() || protocol == "unix");
    if (!local && !protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
        why = "DISPLAY=" + display_name + " names no X display";
        return Opened::no;
    }
    std::string authority_path, authority;
    if (!read_authority(authority_path, authority)) {
        why = "the X authority file " + authority_path + " runs on past " + std::to_string(kMostAuthorityBytes >> 20) +
              " MiB: it is not one";
        return Opened::no;
    }
    const std::string failing = "cannot connect to the X display " + display_name + ": ";
    Peer peer;
    std::string reason;
    const int fd = local ? connect_unix(number, reason) : connect_tcp(host, number, peer, reason);
    if (fd < 0 && !late) {
        why = failing + reason;
        return Opened::no;
    }
    if (peer.family == kFamilyLocal) peer.address = host_name();
    bool refused = false;
    if (fd >= 0 && !late) connection = connect_held(fd, find_cookie(authority, peer, std::to_string(number)), refused);
    if (!connection || x.xcb_connection_has_error(connection)) {
        // The connection owns the socket, failed or not.
        if (connection) x.xcb_disconnect(connection);
        else if (fd >= 0)
            ::close(fd);
        connection = nullptr;
        if (late) {
            why = "the X display " + display_name + " did not answer within " +
                  std::to_string(bounded::kLimitMs / 1000) + " seconds";
            return Opened::no;
        }
        if (refused) {
            why = "the X display " + display_name + " refused the connection (see XAUTHORITY)";
            return Opened::no;
        }
        return Opened::lost;
    }
    const Opened made = make_window(title, local, why);
    if (made != Opened::yes && late) {
        why = "the X display " + display_name + " did not answer within " + std::to_string(bounded::kLimitMs / 1000) +
              " seconds";
        return Opened::no;
    }
    return made;
}

void forget_window() {
    window = gc = 0;
    width = height = 0;
    shm_opcode = shm_event = 0;
    shm_refused = false;
    ring_tries = room::Tries();
    repaint = reput = close_requested = false;
    std::memset(shown, 0, sizeof shown);
    std::memset(keys_down, 0, sizeof keys_down);
    released_key = 0;
    released_at = 0;
    keymap_failed = false;
    xkb_event = 0;
    std::memset(colours, 0, sizeof colours);
}

}  // namespace

namespace x11_window {

bool open(const char* title, std::string& why) {
    program = title;
    const char* named = std::getenv("DISPLAY");
    if (!named || !*named) {
        why = "no display to open a window on (DISPLAY is not set)";
        return false;
    }
    display_name = named;
    keys::reset();
    forget_window();
    if (!ending::start(nullptr)) {
        why = std::string("cannot open a window: ") + std::strerror(errno);
        return false;
    }
    Opened opened = Opened::no;
    {
        // An ending signal while the server may hold the program ends it
        // at once.
        ending::Blocking blocking;
        if (load(why)) {
            const bounded::Deadline deadline;
            open_deadline = &deadline;
            late = false;
            opened = connect_and_make(title, why);
            open_deadline = nullptr;
        }
    }
    if (opened == Opened::lost) lost();
    if (opened == Opened::no) {
        if (why.rfind("cannot", 0) != 0) why = "cannot open a window: " + why;
        tear_down();
        ending::finish();
        return false;
    }
    return true;
}

void present(const uint8_t* picture, const Rgb* palette) {
    std::memcpy(shown, picture, sizeof shown);
    for (int i = 0; i < kColours; ++i) {
        colours[i] =
            channel(palette[i].r, red_mask) | channel(palette[i].g, green_mask) | channel(palette[i].b, blue_mask);
        colours16[i] = uint16_t(colours[i]);
        colours8[i] = uint8_t(colours[i]);
    }
    take_events();
    end_if_lost();
    if (ending::requested()) return;
    show();
}

int wait_key() {
    for (;;) {
        take_events();
        end_if_lost();
        if (keys::pressed() || close_requested || ending::requested()) break;
        if (repaint || (reput && (kept_width != width || kept_height != height))) {
            show();
        } else if (reput) {
            reput = false;
            put_kept();
        } else if (!take_queued_events()) {
            sleep_on_connection();
        }
    }
    close_requested = false;
    return keys::take();
}

void close() {
    tear_down();
    forget_window();
    ending::finish();
}

}  // namespace x11_window
