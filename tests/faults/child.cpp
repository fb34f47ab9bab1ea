#include "tests/faults/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Reads what is ready on fd into text; false at end of file or error.
bool drain(int fd, std::string& text) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, size_t(n));
    return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

Ended run_child(const std::string& path, const std::string& dir, int output, int seconds,
                const std::function<void(pid_t)>& started) {
    Ended ended;
    int out_pipe[2] = {-1, -1}, err_pipe[2];
    if ((output == kCaptured && pipe2(out_pipe, O_CLOEXEC) != 0) || pipe2(err_pipe, O_CLOEXEC) != 0) return ended;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (chdir(dir.c_str()) != 0 || null < 0 || dup2(null, 0) < 0 || dup2(err_pipe[1], 2) < 0) _exit(127);
        if (output == kCaptured) {
            if (dup2(out_pipe[1], 1) < 0) _exit(127);
        } else if (output == kClosed) {
            close(1);
        } else if (dup2(output, 1) < 0) {
            _exit(127);
        }
        const rlimit limit = {kAddressSpaceLimit, kAddressSpaceLimit};
        if (!kAddressSanitizer && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid > 0 && started) started(pid);

    // The child's end is watched through a pidfd, so that a program that
    // closes its outputs and goes on running still meets the time limit.
    // Where there is none (a kernel before 5.3, a filter refusing the call)
    // the child is looked for every 10 ms instead: the limit holds either way.
    const int child = pid > 0 ? int(syscall(SYS_pidfd_open, pid, 0)) : -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {child, POLLIN, 0}};
    std::string* texts[2] = {&ended.out, &ended.err};
    int status = 0;
    bool reaped = false, running = pid > 0;
    while (running) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            ended.timed_out = true;
            break;
        }
        const int wait_ms = child >= 0 ? int(left.count()) : int(std::min<long long>(left.count(), 10));
        if (poll(fds, 3, wait_ms) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i)
            if (fds[i].fd >= 0 && fds[i].revents && !drain(fds[i].fd, *texts[i])) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        if (child < 0) reaped = waitpid(pid, &status, WNOHANG) == pid;
        running = child >= 0 ? !fds[2].revents : !reaped;
    }
    // What the child wrote just before it ended.
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) {
            fcntl(fds[i].fd, F_SETFL, O_NONBLOCK);
            while (drain(fds[i].fd, *texts[i])) {
            }
        }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);

    if (pid > 0 && (reaped || waitpid(pid, &status, 0) == pid)) {
        ended.exited = WIFEXITED(status) && !ended.timed_out;
        if (ended.exited) ended.status = WEXITSTATUS(status);
    }
    return ended;
}
