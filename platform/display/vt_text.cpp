#include "platform/display/vt_text.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace vt_text {
namespace {

constexpr unsigned kTtyMajor = 4;
constexpr unsigned kMostConsoles = 63;
// What the kernel's first answer has room for; a font may map more, up
// to what the count's type holds.
constexpr size_t kFirstPairs = 1024;
// vcsa: lines, columns, the cursor's column and line, then two bytes a
// cell. No console has more cells than this.
constexpr size_t kHeader = 4;
constexpr size_t kMostCells = size_t(1) << 20;

}  // namespace

int console_number(int fd) {
    struct stat s;
    if (fstat(fd, &s) != 0 || !S_ISCHR(s.st_mode) || major(s.st_rdev) != kTtyMajor) return 0;
    const unsigned number = minor(s.st_rdev);
    return number >= 1 && number <= kMostConsoles ? int(number) : 0;
}

std::vector<uint32_t> glyphs(int fd) {
    std::vector<unipair> pairs(kFirstPairs);
    unimapdesc map = {};
    for (int tries = 0; tries < 2; ++tries) {
        map.entry_ct = static_cast<unsigned short>(pairs.size());
        map.entries = pairs.data();
        if (ioctl(fd, GIO_UNIMAP, &map) == 0) break;
        // Too small: the count says how many there are.
        if (errno != ENOMEM || tries == 1 || map.entry_ct <= pairs.size()) return {};
        pairs.resize(map.entry_ct);
    }
    const size_t count = std::min<size_t>(map.entry_ct, pairs.size());
    std::vector<uint32_t> codepoints;
    codepoints.reserve(count);
    for (size_t i = 0; i < count; ++i) codepoints.push_back(pairs[i].unicode);
    std::sort(codepoints.begin(), codepoints.end());
    codepoints.erase(std::unique(codepoints.begin(), codepoints.end()), codepoints.end());
    return codepoints;
}

bool save(int console, Saved& saved) {
    release(saved);
    if (console < 1 || console > int(kMostConsoles)) return false;
    const std::string path = "/dev/vcsa" + std::to_string(console);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    // Read to its end: the header's sizes are bytes, cut short on a
    // console over 255 columns wide.
    const size_t most = kHeader + 2 * kMostCells;
    constexpr size_t kChunk = 16384;
    size_t got = 0;
    bool whole = false;
    while (got <= most) {
        saved.bytes.resize(got + kChunk);
        const ssize_t n = pread(fd, saved.bytes.data() + got, kChunk, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        whole = n == 0;
        if (n <= 0) break;
        got += size_t(n);
    }
    saved.bytes.resize(got);
    if (!whole || got <= kHeader || got > most || (got - kHeader) % 2 != 0) {
        close(fd);
        saved.bytes = std::vector<unsigned char>();
        return false;
    }
    saved.fd = fd;
    return true;
}

void restore(const Saved& saved) {
    if (saved.fd < 0) return;
    size_t put = 0;
    while (put < saved.bytes.size()) {
        const ssize_t n = pwrite(saved.fd, saved.bytes.data() + put, saved.bytes.size() - put, off_t(put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        put += size_t(n);
    }
}

void release(Saved& saved) {
    if (saved.fd >= 0) close(saved.fd);
    saved.fd = -1;
    saved.bytes.clear();
}

}  // namespace vt_text
