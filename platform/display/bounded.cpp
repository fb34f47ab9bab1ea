/*
 * Polls a display's descriptor together with the ending signals' wake descriptor, working out the
 * time left afresh on each pass, so interruptions don't lengthen a bounded wait.
 */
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
    for (;;) {
        if (ending::requested()) return Woken::ending;
        pollfd ready[2] = {{fd, events, 0}, {ending::wake_fd(), POLLIN, 0}};
        const int timeout = deadline ? deadline->left_ms() : -1;
        const int n = poll(ready, ending::wake_fd() >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Woken::failed;
        if (n == 0) return Woken::late;
        if (ready[0].revents & POLLNVAL) return Woken::failed;
        // POLLHUP and POLLERR also count as ready, even though poll reports them unasked.
        if (ready[0].revents) return Woken::ready;
        if (ending::requested()) return Woken::ending;
        // A stale wake byte, of a request already taken.
        ending::drain();
    }
}

}  // namespace bounded
