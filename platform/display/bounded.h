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
    ready,   // the descriptor has what was asked
    ending,  // an ending signal came
    late,    // the deadline passed
    failed,  // poll failed, or the descriptor is not valid
};

// Sleeps until `fd` has `events` (poll's), an ending signal comes or the
// deadline passes. A null deadline waits as long as it takes.
Woken wait(int fd, short events, const Deadline* deadline);

}  // namespace bounded
