#include "platform/display/bounded.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/display/ending.h"

namespace bounded {

using Clock = std::chrono::steady_clock;

Deadline::Deadline(int ms) : end(Clock::now() + std::chrono::milliseconds(ms)) {}

int Deadline::left_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Clamped before narrowing to int: a passed deadline gives 0, so poll returns at once, where a
    // negative timeout would wait forever.
    return int(std::clamp<long long>(left, 0, kLimitMs * 100LL));
}

Woken wait(int fd, short events, const Deadline* deadline) {
    Watch watch = {fd, events, 0};
    for (;;) {
        const Woken woken = wait(&watch, 1, deadline);
        // Signals the display watches are its own to take: this wait goes on.
        if (woken != Woken::ready || watch.revents) return woken;
    }
}

Woken wait(Watch* watches, int count, const Deadline* deadline) {
    // The display's descriptors and the wake descriptor; more than a
    // display waits on is refused.
    constexpr int kMostWatches = 8;
    if (count < 0 || count > kMostWatches) return Woken::failed;
    for (int i = 0; i < count; ++i) watches[i].revents = 0;
    for (;;) {
        if (ending::requested()) return Woken::ending;
        pollfd ready[kMostWatches + 1];
        for (int i = 0; i < count; ++i) ready[i] = {watches[i].fd, watches[i].events, 0};
        ready[count] = {ending::wake_fd(), POLLIN, 0};
        const int timeout = deadline ? deadline->left_ms() : -1;
        const int n = poll(ready, nfds_t(ending::wake_fd() >= 0 ? count + 1 : count), timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Woken::failed;
        if (n == 0) return Woken::late;
        bool any = false;
        for (int i = 0; i < count; ++i) {
            if (ready[i].revents & POLLNVAL) {
                errno = EBADF;
                return Woken::failed;
            }
            watches[i].revents = ready[i].revents;
            any = any || ready[i].revents;
        }
        if (any) return Woken::ready;
        if (ending::requested()) return Woken::ending;
        // A watched signal's byte, or a stale one of a request already taken.
        ending::drain();
        return Woken::ready;
    }
}

}  // namespace bounded
