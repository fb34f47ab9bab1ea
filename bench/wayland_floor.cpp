// The least a Wayland client does to show the picture: a wl_shm buffer in
// an xdg-shell window, no decorations, no keyboard. What the Wayland
// window's start-up is measured against (wayland.sh). The picture comes as
// 640 x 480 pixels of 32 bits (ImageMagick's "bgra:" of the snapshot);
// the client shows it once and then only answers the compositor until it
// is ended.
//   wayland_floor <picture.bgra>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

// 640 * 480 * 4 = 1228800 bytes; the file's size, the mapping, the pool and the one read must all
// agree on it.
constexpr int kWidth = 640, kHeight = 480, kBytes = kWidth * kHeight * 4;

// Filled in by the listeners below while main dispatches events. A pointer still null after the
// first round trip means the compositor did not offer that interface.
wl_compositor* compositor;
wl_shm* shm;
xdg_wm_base* shell;
bool configured;

// Runs once for each global the compositor announces. Binding at version 1 keeps the compositor to
// the oldest form of each interface, so events added later are not sent.
void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

// A compositor may treat a client that leaves pings unanswered as hung, so main must keep
// dispatching even after the picture is up.
void on_ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener shell_listener = {on_ping};

// The acknowledgement has to precede the commit that attaches the first buffer; the flag lets main
// go on to that commit.
void on_configure(void*, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    configured = true;
}
const xdg_surface_listener surface_listener = {on_configure};

// The suggested size is ignored: the window keeps the size of its buffer.
void on_toplevel_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void on_close(void*, xdg_toplevel*) {}
void on_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void on_capabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_close, on_bounds, on_capabilities};

}  // namespace

int main(int argc, char** argv) {
    const int picture = argc == 2 ? open(argv[1], O_RDONLY | O_CLOEXEC) : -1;
    if (picture < 0) {
        std::fprintf(stderr, "usage: wayland_floor <picture.bgra>\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_floor: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    // Globals arrive as events, so the three pointers are set only once this round trip has
    // dispatched them.
    wl_display_roundtrip(display);
    if (!compositor || !shm || !shell) {
        std::fprintf(stderr, "wayland_floor: the compositor has no wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(shell, &shell_listener, nullptr);
    wl_surface* surface = wl_compositor_create_surface(compositor);
    xdg_surface* xdg = xdg_wm_base_get_xdg_surface(shell, surface);
    xdg_surface_add_listener(xdg, &surface_listener, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(toplevel, "wayland_floor");
    // This commit carries no buffer on purpose: it asks for the first configure event, and
    // xdg-shell makes attaching a buffer before that a protocol error.
    wl_surface_commit(surface);
    while (!configured && wl_display_dispatch(display) >= 0) {
    }

    const int fd = memfd_create("picture", MFD_CLOEXEC);
    // A new memfd is empty; without a size, touching its mapping would raise SIGBUS.
    if (fd < 0 || ftruncate(fd, kBytes) != 0) return 1;
    void* pixels = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // A file that is too short fails here, while extra bytes at the end go unnoticed.
    if (pixels == MAP_FAILED || read(picture, pixels, kBytes) != kBytes) {
        std::fprintf(stderr, "wayland_floor: %s is not a 640 x 480 picture of 32 bits\n", argv[1]);
        return 1;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, kBytes);
    // Each row takes 640 * 4 = 2560 bytes. XRGB8888 is little-endian, so it lies in memory as
    // blue, green, red and an ignored byte, matching the bgra input.
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_XRGB8888);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, kWidth, kHeight);
    // Attach and damage are only pending until this commit applies them together.
    wl_surface_commit(surface);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
