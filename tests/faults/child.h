// Runs a program as a child process with a chosen standard output, a time
// limit and a memory limit, and tells how it ended and what it wrote.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

struct Ended {
    bool exited = false;     // false: ended by a signal, or killed at the time limit
    int status = -1;         // exit status, when exited
    bool timed_out = false;  // still running at the time limit
    std::string out;         // standard output, when captured
    std::string err;         // standard error
};

// Where the child's standard output goes: captured, closed, or a
// descriptor of the caller's.
constexpr int kCaptured = -1;
constexpr int kClosed = -2;

// Far more than either program needs, far less than a reader would take
// that believed what a damaged file claims. Not set in builds with
// AddressSanitizer, whose shadow memory takes terabytes of address space.
constexpr long kAddressSpaceLimit = 64L << 20;

// Runs the program at path (no arguments) in directory dir, with standard
// input from /dev/null and its address space limited to kAddressSpaceLimit.
// started, when given, is called with the child's process id as soon as it
// is made, while the child starts.
Ended run_child(const std::string& path, const std::string& dir, int output = kCaptured, int seconds = 20,
                const std::function<void(pid_t)>& started = nullptr);
