// Runs a program as a child process with a chosen standard output and a
// time limit, and tells how it ended, what it wrote and how much memory it
// took at its peak.
#pragma once

#include <string>

struct Ended {
    bool exited = false;     // false: ended by a signal, or killed at the time limit
    int status = -1;         // exit status, when exited
    bool timed_out = false;  // still running at the time limit
    std::string out;         // standard output, when captured
    std::string err;         // standard error
    long peak_rss_kb = 0;
};

// Where the child's standard output goes: captured, closed, or a
// descriptor of the caller's.
constexpr int kCaptured = -1;
constexpr int kClosed = -2;

// Runs the program at path (no arguments) in directory dir, with standard
// input from /dev/null.
Ended run_child(const std::string& path, const std::string& dir, int output = kCaptured, int seconds = 20);
