// The bound on a display's open and close: a display that accepts and then
// never answers counts as no display, and one that stops answering as the
// program ends can't hold it. Every wait on a display's descriptor goes
// through here, so an ending signal breaks it too (ending.h).
#pragma once

#include <chrono>

namespace bounded {

// How long opening or closing a display may take.
constexpr int kLimitMs = 5000;

struct Deadline {
    std::chrono::steady_clock::time_point end;
    explicit Deadline(int ms = kLimitMs);
    // Milliseconds left, 0 once passed.
    int left_ms() const;
};

enum class Woken {
    ready,   // a descriptor has what was asked (or, waiting on several, a
             // signal the display watches came: no revents set then)
    ending,  // an ending signal came
    late,    // the deadline passed
    failed,  // poll failed, or a descriptor is not valid (EBADF); errno
             // says why
};

// Sleeps until `fd` has `events` (poll's), an ending signal comes or the
// deadline passes. A null deadline waits as long as it takes.
Woken wait(int fd, short events, const Deadline* deadline);

struct Watch {
    int fd;
    short events;
    short revents;
};
// Sleeps until one of `watches` has its events (its revents set), an ending signal comes or the
// deadline passes (null: no deadline). A watch whose fd is negative is
// left out, as poll leaves it. A signal the display watches (ending::watch)
// wakes it too: ready, with no revents set.
Woken wait(Watch* watches, int count, const Deadline* deadline);

}  // namespace bounded
