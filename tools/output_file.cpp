/*
 * Checks the target's type, fills a temporary file, then renames it into place; failures after the
 * type check also discard the old target.
 */
#include "tools/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool regular_or_absent(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a symbolic link is refused even when it points to a regular
    // file.
    return lstat(path.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

}  // namespace

void discard_output(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

bool write_output(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why) {
    if (!regular_or_absent(path)) {
        why = "is not a regular file";
        return false;
    }
    // Sharing path's directory keeps the rename within one filesystem; mkstemp overwrites the X's
    // in place.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        why = std::string("can't be created: ") + std::strerror(errno);
        discard_output(path);
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    // Saved now because fchmod and close may change errno.
    const int error = written < bytes.size() ? errno : 0;
    const bool complete = written == bytes.size() && fchmod(fd, 0644) == 0;
    // close comes first so that the descriptor is released even after an incomplete write.
    if (close(fd) == 0 && complete && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    why = std::string("can't be written: ") + std::strerror(error ? error : errno);
    unlink(temporary.c_str());
    discard_output(path);
    return false;
}
