// The command an installation puts on the PATH: it runs the program in the
// directory that holds the run-time files, as the program reads them from
// its current directory only. Both are found from this launcher's own
// place, so an installed tree can be moved as a whole. The program replaces
// the launcher (exec): its output, exit status and signals are the
// command's own, and any arguments reach it as typed.
//
// PROGRAM, TO_PROGRAM and TO_DATA (paths relative to the launcher's
// directory) come from the build.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The launcher's directory with a relative path after it; false when it
// does not fit.
bool beside_self(const char* self, size_t directory_length, const char* relative, char (&path)[PATH_MAX]) {
    const size_t relative_length = std::strlen(relative);
    if (directory_length + 1 + relative_length >= sizeof path) return false;
    std::memcpy(path, self, directory_length);
    path[directory_length] = '/';
    std::memcpy(path + directory_length + 1, relative, relative_length + 1);
    return true;
}

}  // namespace

int main(int, char** argv) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, PROGRAM ": cannot tell where it is installed: %s\n",
                     length < 0 ? std::strerror(errno) : "no path");
        return 127;
    }
    self[length] = '\0';
    const size_t directory_length = size_t(std::strrchr(self, '/') - self);

    char program[PATH_MAX], data[PATH_MAX];
    if (!beside_self(self, directory_length, TO_PROGRAM, program) ||
        !beside_self(self, directory_length, TO_DATA, data)) {
        std::fprintf(stderr, PROGRAM ": its installation path is too long: %s\n", self);
        return 127;
    }
    // Without its directory the program runs where it was started, and
    // says what it says when its files are not there.
    if (chdir(data) != 0) std::fprintf(stderr, PROGRAM ": cannot enter %s: %s\n", data, std::strerror(errno));
    execv(program, argv);
    std::fprintf(stderr, PROGRAM ": cannot run %s: %s\n", program, std::strerror(errno));
    return errno == ENOENT ? 127 : 126;
}
