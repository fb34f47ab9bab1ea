/*
 * Opens the path once and checks the type on the descriptor, so the file checked is the file read
 * even if the path is replaced meanwhile.
 */
#include "platform/run_time_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool read_run_time_file(const char* path, size_t max_size, std::vector<uint8_t>& bytes, std::string& why) {
    // Non-blocking, so that a FIFO put in the file's place is turned down
    // below instead of waiting for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "not found in the current directory" : std::strerror(errno);
        return false;
    }
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool read_whole = regular;
    bytes.clear();
    if (regular) {
        bytes.resize(max_size + 1);
        size_t got = 0;
        // A read may return less than asked, so this repeats until end of file (0) or a full
        // buffer; an interrupted call is retried, and an error returns false with the bytes so far
        // kept.
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                read_whole = n == 0;
                break;
            }
            got += size_t(n);
        }
        bytes.resize(got);
    }
    close(fd);
    if (!read_whole) why = regular ? "could not be read" : "is not a regular file";
    return read_whole;
}
