#include "platform/drawing/run_time_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef _WIN32
// Windows' C runtime would otherwise read the files as text, dropping the
// CR of each CR LF and ending them at the first Ctrl-Z. (It has no FIFOs to
// keep from waiting on.)
constexpr int kOpenFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
// Non-blocking, so that a FIFO put in the file's place is turned down
// below instead of waiting for a writer.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

// What went wrong and the system's word on why, in words that follow the
// file's name; kept until the next call.
const char* failed(const char* what, int error) {
    static char message[160];
    std::snprintf(message, sizeof message, "%s: %s", what, std::strerror(error));
    return message;
}

}  // namespace

bool read_run_time_file(const char* path, size_t max_size, FileBytes& bytes, const char*& why) {
    const int fd = open(path, kOpenFlags);
    if (fd < 0) {
        why = errno == ENOENT ? "not found in the current directory" : failed("could not be opened", errno);
        return false;
    }
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bytes.size = 0;
    bytes.data.reset(regular ? static_cast<uint8_t*>(std::malloc(max_size + 1)) : nullptr);
    bool read_whole = bytes.data != nullptr;
    int read_error = 0;
    if (read_whole) {
        while (bytes.size < max_size + 1) {
            const ssize_t n = read(fd, bytes.data.get() + bytes.size, max_size + 1 - bytes.size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                read_whole = n == 0;
                read_error = n < 0 ? errno : 0;
                break;
            }
            bytes.size += size_t(n);
        }
    }
    close(fd);
    if (!regular) why = "is not a regular file";
    else if (!bytes.data) why = "could not be read: out of memory";
    else if (!read_whole) why = read_error ? failed("could not be read", read_error) : "could not be read";
    return read_whole;
}
