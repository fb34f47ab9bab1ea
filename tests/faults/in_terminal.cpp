// Runs a program in a terminal of its own (a new pseudo-terminal, where it
// is the foreground process), waits until a command says it is ready, then
// ends its wait as a user would: Ctrl-C typed on the terminal, or SIGTERM.
// Succeeds when the program ends within 10 s with status 0 and leaves the
// terminal's settings as they were.
//   in_terminal interrupt|terminate <ready command> <program>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Waits for the child, passing on what it writes to the terminal; false if
// it is still running at the deadline.
bool wait_child(pid_t pid, int terminal, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        pollfd p = {terminal, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0) fwrite(buffer, 1, size_t(n), stderr);
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "interrupt") != 0 && std::strcmp(argv[1], "terminate") != 0)) {
        std::fprintf(stderr, "usage: in_terminal interrupt|terminate <ready command> <program>\n");
        return 2;
    }
    const bool interrupt = std::strcmp(argv[1], "interrupt") == 0;
    int terminal;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (pid == 0) {
        execl(argv[3], argv[3], static_cast<char*>(nullptr));
        _exit(127);
    }
    // The master side reports the terminal's settings as the program sees them.
    termios before;
    if (tcgetattr(terminal, &before) != 0 || std::system(argv[2]) != 0) {
        std::fprintf(stderr, "in_terminal: %s did not get ready\n", argv[3]);
        kill(pid, SIGKILL);
        return 1;
    }
    if (interrupt) {
        const char key = char(before.c_cc[VINTR]);
        if (write(terminal, &key, 1) != 1) return 1;
    } else {
        kill(pid, SIGTERM);
    }
    int status;
    if (!wait_child(pid, terminal, status)) {
        std::fprintf(stderr, "in_terminal: %s still running 10 s after the %s\n", argv[3],
                     interrupt ? "interrupt" : "termination signal");
        kill(pid, SIGKILL);
        return 1;
    }
    termios after;
    const bool settings_kept = tcgetattr(terminal, &after) == 0 && same_settings(before, after);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "in_terminal: %s ended with %s %d\n", argv[3],
                     WIFEXITED(status) ? "status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return 1;
    }
    if (!settings_kept) {
        std::fprintf(stderr, "in_terminal: %s changed the terminal's settings\n", argv[3]);
        return 1;
    }
    return 0;
}
