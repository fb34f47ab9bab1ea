// The bounded wait over several descriptors and the signals a display
// watches, each in a child process with the ending rule started: what
// wakes the wait, what it says woke it, and a stop from outside given
// back and taken again.
#include "platform/display/bounded.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/display/ending.h"

namespace {

int given_back_to = -1;  // a pipe the child's give_back writes to

void give_back() {
    const char byte = 'g';
    if (write(given_back_to, &byte, 1) < 0) {
    }
}

// Runs `body` in a child with the rule started; its exit status (0 when
// every check held, else the number of the first that failed), and how
// often it gave back.
struct Outcome {
    int status;
    int gave_back;
};

Outcome in_child(const std::function<int()>& body, const std::function<void(pid_t)>& from_outside = nullptr) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A job of its own, as a shell starts one: its parent, in another
        // group, keeps it from being orphaned, where a stop is discarded.
        setpgid(0, 0);
        close(report[0]);
        given_back_to = report[1];
        if (!ending::start(give_back)) _exit(90);
        _exit(body());
    }
    close(report[1]);
    if (from_outside) from_outside(child);
    int status = 0;
    waitpid(child, &status, 0);
    char bytes[16];
    const ssize_t n = read(report[0], bytes, sizeof bytes);
    close(report[0]);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), int(n > 0 ? n : 0)};
}

TEST(BoundedWait, TellsWhatWokeIt) {
    struct Case {
        const char* what;
        std::function<int()> body;
    };
    const Case cases[] = {
        {"the second of two descriptors ready",
         [] {
             int a[2], b[2];
             if (pipe(a) != 0 || pipe(b) != 0 || write(b[1], "x", 1) != 1) return 1;
             bounded::Watch watches[2] = {{a[0], POLLIN, 0}, {b[0], POLLIN, 0}};
             const bounded::Deadline deadline(1000);
             if (bounded::wait(watches, 2, &deadline) != bounded::Woken::ready) return 2;
             return watches[0].revents == 0 && (watches[1].revents & POLLIN) ? 0 : 3;
         }},
        {"nothing ready by the deadline",
         [] {
             int a[2];
             if (pipe(a) != 0) return 1;
             bounded::Watch watch = {a[0], POLLIN, 0};
             const bounded::Deadline deadline(50);
             return bounded::wait(&watch, 1, &deadline) == bounded::Woken::late ? 0 : 2;
         }},
        {"an ending signal",
         [] {
             int a[2];
             if (pipe(a) != 0) return 1;
             raise(SIGINT);
             bounded::Watch watch = {a[0], POLLIN, 0};
             return bounded::wait(&watch, 1, nullptr) == bounded::Woken::ending ? 0 : 2;
         }},
        {"a closed descriptor",
         [] {
             int a[2];
             if (pipe(a) != 0) return 1;
             close(a[0]);
             bounded::Watch watch = {a[0], POLLIN, 0};
             errno = 0;
             if (bounded::wait(&watch, 1, nullptr) != bounded::Woken::failed) return 2;
             return errno == EBADF ? 0 : 3;
         }},
        {"a watched signal: ready with nothing ready, noted once",
         [] {
             int a[2];
             if (pipe(a) != 0) return 1;
             ending::watch(SIGWINCH);
             raise(SIGWINCH);
             bounded::Watch watch = {a[0], POLLIN, 0};
             const bounded::Deadline deadline(1000);
             if (bounded::wait(&watch, 1, &deadline) != bounded::Woken::ready || watch.revents) return 2;
             if (!ending::noted(SIGWINCH) || ending::noted(SIGWINCH) || ending::noted(SIGCONT)) return 3;
             // Taken, it wakes no more.
             const bounded::Deadline soon(50);
             return bounded::wait(&watch, 1, &soon) == bounded::Woken::late ? 0 : 4;
         }},
        {"a watched signal does not end a wait on one descriptor",
         [] {
             int a[2];
             if (pipe(a) != 0) return 1;
             ending::watch(SIGWINCH);
             raise(SIGWINCH);
             const bounded::Deadline deadline(50);
             if (bounded::wait(a[0], POLLIN, &deadline) != bounded::Woken::late) return 2;
             return ending::noted(SIGWINCH) ? 0 : 3;
         }},
        {"SIGUSR1, which would end the program, noted once watched",
         [] {
             ending::watch(SIGUSR1);
             raise(SIGUSR1);
             return ending::noted(SIGUSR1) ? 0 : 1;
         }},
        {"a signal not watched is not noted",
         [] {
             raise(SIGWINCH);
             return ending::noted(SIGWINCH) ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        const Outcome o = in_child(c.body);
        EXPECT_EQ(o.status, 0) << c.what;
        EXPECT_EQ(o.gave_back, 0) << c.what;
    }
}

// Stopped from outside, the display's things are given back while it is
// stopped; continued, the wait wakes and the stop is noted, for the
// display to take them again.
TEST(BoundedWait, AStopGivesBackUntilContinued) {
    const Outcome o = in_child(
        [] {
            ending::watch(SIGTSTP);
            int a[2];
            if (pipe(a) != 0) return 1;
            bounded::Watch watch = {a[0], POLLIN, 0};
            const bounded::Deadline deadline(10000);
            if (bounded::wait(&watch, 1, &deadline) != bounded::Woken::ready || watch.revents) return 2;
            return ending::noted(SIGTSTP) ? 0 : 3;
        },
        [](pid_t child) {
            usleep(100 * 1000);
            kill(child, SIGTSTP);
            int status = 0;
            EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
            EXPECT_TRUE(WIFSTOPPED(status));
            kill(child, SIGCONT);
        });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.gave_back, 1);
}

}  // namespace
