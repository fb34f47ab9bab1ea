// A snapshot program whose standard output can't take the picture says so
// on standard error and ends with status 1, rather than ending 0 with half a
// PNG written: output closed, a full device, a pipe whose reader has gone,
// and a pipe whose reader leaves after 100 bytes, like "| head -c 100".
// Without graphics mode the status stays 255 on any such output. A pipe
// that is only slow gets the whole picture, even when it is non-blocking.
// Runs in the build directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/faults/child.h"

namespace {

struct Output {
    const char* name;
    const char* reason;  // what the message must give as the cause
    // Runs the program in a directory with its standard output set up so.
    std::function<Ended(const std::string& program, const std::string& dir)> run;
};

Ended to_full_device(const std::string& program, const std::string& dir) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(full, 0);
    Ended ended = run_child(program, dir, full);
    close(full);
    return ended;
}

Ended to_pipe_without_reader(const std::string& program, const std::string& dir) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    Ended ended = run_child(program, dir, ends[1]);
    close(ends[1]);
    return ended;
}

// The pipe is filled before the program starts, so that it is still
// writing when the reader leaves, whatever the timing and however large a
// pipe the kernel makes (a page is 4 KiB on some, 64 KiB on others).
Ended to_reader_leaving_early(const std::string& program, const std::string& dir) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_GT(fcntl(ends[0], F_SETPIPE_SZ, 1), 0);  // the least the kernel gives
    const std::string filler(4096, 'x');
    while (write(ends[1], filler.data(), filler.size()) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(fcntl(ends[0], F_SETFL, 0), 0);  // the program writes as to any pipe
    EXPECT_EQ(fcntl(ends[1], F_SETFL, 0), 0);
    std::thread reader([fd = ends[0]] {
        char start[100];
        for (size_t got = 0; got < sizeof start;) {
            const ssize_t n = read(fd, start + got, sizeof start - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        close(fd);
    });
    Ended ended = run_child(program, dir, ends[1]);
    reader.join();
    close(ends[1]);
    return ended;
}

// The state letter of a process: R running, S sleeping in a wait, Z
// ended; 0 once it has been reaped.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : 0;
}

// A pipe made non-blocking by its other user, full when the program starts,
// and read only once the program waits for it (or has given up), so that
// its first write is certain to be refused for now. Returns what came after
// the bytes that filled the pipe.
Ended to_full_non_blocking_pipe(const std::string& program, const std::string& dir, std::string& after_filler) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_GT(fcntl(ends[0], F_SETPIPE_SZ, 1), 0);  // the least the kernel gives
    const std::string filler(4096, 'x');
    size_t filled = 0;
    for (ssize_t n; (n = write(ends[1], filler.data(), filler.size())) > 0;) filled += size_t(n);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(fcntl(ends[0], F_SETFL, 0), 0);
    std::thread reader;
    const auto read_when_waiting = [&](pid_t pid) {
        close(ends[1]);  // the program's copy is the only writer left
        reader = std::thread([fd = ends[0], pid, filled, &after_filler] {
            // Looked at every millisecond, for at most 20 s.
            for (int i = 0; i < 20000 && !std::strchr("SZX", process_state(pid)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::string got;
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
            close(fd);
            after_filler = got.size() >= filled ? got.substr(filled) : "";
        });
    };
    Ended ended = run_child(program, dir, ends[1], 20, read_when_waiting);
    if (reader.joinable()) reader.join();
    return ended;
}

const Output kOutputs[] = {
    {"closed", "Bad file descriptor",
     [](const std::string& program, const std::string& dir) { return run_child(program, dir, kClosed); }},
    {"a full device", "No space left on device", to_full_device},
    {"a pipe whose reader has gone", "Broken pipe", to_pipe_without_reader},
};

TEST(SnapshotOutput, FailedWritesAreReportedWithStatusOne) {
    for (const char* program : {"wavric-snapshot", "petalix-snapshot"}) {
        const std::string path = std::string("./") + program;
        for (const Output& output : kOutputs) {
            SCOPED_TRACE(std::string(program) + ", standard output " + output.name);
            const Ended ended = output.run(path, ".");
            ASSERT_TRUE(ended.exited) << "timed out or ended by a signal; stderr: " << ended.err;
            EXPECT_EQ(ended.status, 1);
            const std::string message = std::string(program) + ": could not write the PNG to standard output: ";
            EXPECT_NE(ended.err.find(message + output.reason), std::string::npos) << ended.err;
        }
    }
}

// The message can't be delivered there, but the status is what a caller
// goes by: no death by SIGPIPE.
TEST(SnapshotOutput, NotInitializedKeepsStatus255) {
    char build[4096];
    ASSERT_TRUE(getcwd(build, sizeof build));
    std::string empty = ::testing::TempDir() + "no-driver-XXXXXX";
    ASSERT_TRUE(mkdtemp(empty.data()));
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(std::string("standard output ") + output.name);
        const Ended ended = output.run(std::string(build) + "/wavric-snapshot", empty);
        EXPECT_TRUE(ended.exited) << "timed out or ended by a signal; stderr: " << ended.err;
        EXPECT_EQ(ended.status, 255);
        EXPECT_NE(ended.err.find("EGAVGA.BGI not found"), std::string::npos) << ended.err;
    }
    std::system(("rm -rf '" + empty + "'").c_str());
}

TEST(SnapshotOutput, ReaderLeavingMidwayIsReported) {
    for (const char* program : {"wavric-snapshot", "petalix-snapshot"}) {
        SCOPED_TRACE(program);
        const Ended ended = to_reader_leaving_early(std::string("./") + program, ".");
        ASSERT_TRUE(ended.exited) << "timed out or ended by a signal; stderr: " << ended.err;
        EXPECT_EQ(ended.status, 1);
        EXPECT_NE(ended.err.find(std::string(program) + ": could not write the PNG to standard output: Broken pipe"),
                  std::string::npos)
            << ended.err;
    }
}

// A reader as slow as it likes gets the whole picture.
TEST(SnapshotOutput, FullNonBlockingPipeIsWaitedFor) {
    for (const char* program : {"wavric-snapshot", "petalix-snapshot"}) {
        SCOPED_TRACE(program);
        const std::string path = std::string("./") + program;
        const Ended normal = run_child(path, ".");
        ASSERT_TRUE(normal.exited && normal.status == 0) << normal.err;
        std::string png;
        const Ended ended = to_full_non_blocking_pipe(path, ".", png);
        ASSERT_TRUE(ended.exited) << "timed out or ended by a signal; stderr: " << ended.err;
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_EQ(ended.err, "");
        EXPECT_EQ(png.size(), normal.out.size());
        EXPECT_TRUE(png == normal.out) << "not the picture a plain pipe gets";
    }
}

}  // namespace
