// How the console on standard input is left, in one line, for the console
// test's guest to report:
//   console_state
//     its display mode (text or graphics) and its switching mode (auto or
//     process): "kd=... vt=...";
//   console_state glyphs <vcsu device> <vcsa device>
//     what its screen holds: "cells=N of=T missing=M", N of its T cells
//     drawn (a character, or a background other than black), M those
//     whose character the console's font has no glyph for (the kernel
//     draws its replacement glyph there). The vcsu device must have been
//     read before the screen was written, for the kernel to keep the
//     characters as written rather than as drawn.
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

int modes() {
    int kd = -1;
    vt_mode vt = {};
    if (ioctl(0, KDGETMODE, &kd) != 0 || ioctl(0, VT_GETMODE, &vt) != 0) {
        std::printf("kd=unknown vt=unknown\n");
        return 1;
    }
    std::printf("kd=%s vt=%s\n", kd == KD_TEXT ? "text" : "graphics", vt.mode == VT_AUTO ? "auto" : "process");
    return 0;
}

// The characters the loaded font has a glyph for.
bool font_characters(std::set<uint32_t>& characters) {
    unimapdesc map = {};
    // Asked with no room, the kernel says how much it needs.
    if (ioctl(0, GIO_UNIMAP, &map) != 0 && errno != ENOMEM) return false;
    std::vector<unipair> pairs(map.entry_ct);
    map.entries = pairs.data();
    if (ioctl(0, GIO_UNIMAP, &map) != 0 || map.entry_ct > pairs.size()) return false;
    for (unsigned i = 0; i < map.entry_ct; ++i) characters.insert(pairs[i].unicode);
    return true;
}

// The whole of a device's contents, up to a screen's worth.
std::vector<uint8_t> contents(const char* device) {
    std::vector<uint8_t> all(1 << 20);
    size_t size = 0;
    const int fd = open(device, O_RDONLY);
    if (fd < 0) return {};
    ssize_t n;
    while (size < all.size() && (n = read(fd, all.data() + size, all.size() - size)) > 0) size += size_t(n);
    close(fd);
    all.resize(size);
    return all;
}

int glyphs(const char* characters_device, const char* attributes_device) {
    std::set<uint32_t> font;
    const std::vector<uint8_t> characters = contents(characters_device), attributes = contents(attributes_device);
    // The attributes follow a header of four bytes, one after each glyph.
    const size_t cells = characters.size() / 4;
    if (!font_characters(font) || cells == 0 || attributes.size() != 4 + cells * 2) {
        std::printf("unknown\n");
        return 1;
    }
    long drawn = 0, missing = 0;
    for (size_t i = 0; i < cells; ++i) {
        uint32_t c;
        std::memcpy(&c, &characters[i * 4], 4);
        const bool background = (attributes[4 + i * 2 + 1] >> 4 & 7) != 0;
        const bool blank = c == ' ' || c == 0;
        drawn += background || !blank;
        // ASCII the kernel draws from the font's own positions where its
        // map lacks it; U+F000 to U+F1FF name font positions directly.
        if (c >= 128 && !(c >= 0xF000 && c <= 0xF1FF) && !font.count(c)) ++missing;
    }
    std::printf("cells=%ld of=%zu missing=%ld\n", drawn, cells, missing);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "glyphs") == 0) return glyphs(argv[2], argv[3]);
    return modes();
}
