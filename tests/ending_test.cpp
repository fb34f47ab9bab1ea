// The ending signals' rule, in child processes: what each signal does to
// the wait, to the process's status, and whether the display's things are
// given back first.
#include "platform/display/ending.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

int given_back_to = -1;  // a pipe the child's give_back writes to

void give_back() {
    const char byte = 'g';
    if (write(given_back_to, &byte, 1) < 0) {
    }
}

struct Outcome {
    int status;
    bool gave_back;
};

// Runs `body` in a child with the rule started; its exit code or signal.
Outcome in_child(const std::function<void()>& body, bool ignore_term = false) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        given_back_to = report[1];
        if (ignore_term) signal(SIGTERM, SIG_IGN);
        if (!ending::start(give_back)) _exit(90);
        body();
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    waitpid(child, &status, 0);
    char byte = 0;
    const bool gave_back = read(report[0], &byte, 1) == 1;
    close(report[0]);
    return {status, gave_back};
}

bool readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// The wait sees the request; the finish then ends the process by it.
TEST(Ending, ARequestEndsTheWaitThenThePicture) {
    struct Case {
        int signal;
        bool dies;
    };
    for (const Case c : {Case{SIGINT, false}, {SIGTERM, true}, {SIGHUP, true}, {SIGQUIT, true}}) {
        SCOPED_TRACE(strsignal(c.signal));
        const Outcome o = in_child([&] {
            if (readable(ending::wake_fd())) _exit(91);
            raise(c.signal);
            if (ending::requested() != c.signal || !readable(ending::wake_fd())) _exit(92);
            ending::finish();
            _exit(7);  // only SIGINT comes back from finish
        });
        if (c.dies) {
            ASSERT_TRUE(WIFSIGNALED(o.status)) << o.status;
            EXPECT_EQ(WTERMSIG(o.status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(o.status));
            EXPECT_EQ(WEXITSTATUS(o.status), 7);
        }
        EXPECT_FALSE(o.gave_back) << "the display gives back itself before finish";
    }
}

// Where the program can't take a request, the handler gives back and ends.
TEST(Ending, SignalsThatCantWaitGiveBackFirst) {
    struct Case {
        const char* what;
        std::function<void()> body;
        int dies_of;  // 0: exits 0
    };
    const Case cases[] = {
        {"a second request", [] { raise(SIGTERM); raise(SIGHUP); }, SIGTERM},
        {"a request while blocked", [] { ending::Blocking held; raise(SIGTERM); }, SIGTERM},
        {"Ctrl-C while blocked", [] { ending::Blocking held; raise(SIGINT); }, 0},
        {"SIGUSR1", [] { raise(SIGUSR1); }, SIGUSR1},
        {"SIGPIPE from another process",
         [] {
             const pid_t self = getpid();
             if (fork() == 0) {
                 kill(self, SIGPIPE);
                 _exit(0);
             }
             pause();
         },
         SIGPIPE},
        {"SIGALRM", [] { alarm(1); pause(); }, SIGALRM},
        {"a real-time signal", [] { raise(SIGRTMIN + 1); }, SIGRTMIN + 1},
        {"a fault", [] { raise(SIGSEGV); }, SIGSEGV},
        // A crash in the teardown after a request is still a crash.
        {"a fault after a request", [] { raise(SIGTERM); raise(SIGSEGV); }, SIGSEGV},
        {"an abort after a request", [] { raise(SIGHUP); abort(); }, SIGABRT},
        {"a bus error after Ctrl-C", [] { raise(SIGINT); raise(SIGBUS); }, SIGBUS},
        {"a stack overflow",
         [] {
             std::function<int(int)> deeper = [&](int n) {
                 volatile char room[4096];
                 room[0] = char(n);
                 return deeper(n + 1) + room[0];
             };
             deeper(0);
         },
         SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = in_child(c.body);
        EXPECT_TRUE(o.gave_back);
        if (c.dies_of) {
            ASSERT_TRUE(WIFSIGNALED(o.status)) << o.status;
            EXPECT_EQ(WTERMSIG(o.status), c.dies_of);
        } else {
            ASSERT_TRUE(WIFEXITED(o.status));
            EXPECT_EQ(WEXITSTATUS(o.status), 0);
        }
    }
}

// A write to a reader that is gone fails with EPIPE, for the display to
// report, rather than ending the process.
TEST(Ending, ABrokenPipeIsAnError) {
    const Outcome o = in_child([] {
        int ends[2];
        if (pipe(ends) != 0) _exit(93);
        close(ends[0]);
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE) _exit(94);
        ending::finish();
    });
    ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
    EXPECT_FALSE(o.gave_back);
}

// A watched signal wakes the wait and is noted once; it ends nothing, and
// finish leaves it as it was.
TEST(Ending, AWatchedSignalIsNotedOnce) {
    // SIGTSTP stops the process first: bounded_test follows it through.
    for (const int watched : {SIGWINCH, SIGUSR1, SIGUSR2, SIGCONT}) {
        SCOPED_TRACE(strsignal(watched));
        const Outcome o = in_child([&] {
            ending::watch(watched);
            if (ending::noted(watched)) _exit(91);
            raise(watched);
            if (!readable(ending::wake_fd()) || ending::requested() != 0) _exit(92);
            if (!ending::noted(watched) || ending::noted(watched)) _exit(93);
            ending::drain();
            ending::finish();
            // Given back: what it did before (SIGUSR1 would end the child).
            signal(watched, SIG_IGN);
            raise(watched);
            _exit(7);
        });
        ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
        EXPECT_EQ(WEXITSTATUS(o.status), 7);
        EXPECT_FALSE(o.gave_back);
    }
}

// Ending signals are not watched: they keep their rule.
TEST(Ending, EndingSignalsCantBeWatched) {
    const Outcome o = in_child([] {
        ending::watch(SIGTERM);
        ending::watch(SIGSEGV);
        raise(SIGTERM);
        if (ending::noted(SIGTERM) || ending::requested() != SIGTERM) _exit(91);
        ending::finish();
        _exit(7);
    });
    ASSERT_TRUE(WIFSIGNALED(o.status)) << o.status;
    EXPECT_EQ(WTERMSIG(o.status), SIGTERM);
}

// Taken from the program's start: before a display is up an ending signal
// ends the program at once (Ctrl-C with success); after the display's
// finish the handlers stay.
TEST(Ending, FromTheStart) {
    struct Case {
        const char* what;
        std::function<void()> body;
        int dies_of;  // 0: exits 0
    };
    const Case cases[] = {
        {"Ctrl-C before a display", [] { raise(SIGINT); }, 0},
        {"SIGTERM before a display", [] { raise(SIGTERM); }, SIGTERM},
        {"Ctrl-C after a display", [] { ending::start(nullptr); ending::finish(); raise(SIGINT); }, 0},
        {"Ctrl-C as a display", [] { ending::start(nullptr); raise(SIGINT); ending::finish(); _exit(0); }, 0},
        {"a fault", [] { raise(SIGSEGV); }, SIGSEGV},
        // What a display watched is given back with it: a resize after it
        // is nothing again.
        {"a watched signal after a display",
         [] {
             ending::start(nullptr);
             ending::watch(SIGWINCH);
             ending::finish();
             raise(SIGWINCH);
             raise(SIGINT);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t child = fork();
        if (child == 0) {
            ending::begin();
            c.body();
            _exit(7);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (c.dies_of) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.dies_of);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

TEST(Ending, IgnoredSignalsStayIgnored) {
    const Outcome o = in_child([] {
        raise(SIGTERM);
        if (ending::requested() != 0) _exit(95);
        ending::finish();
    }, true);
    ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
}

// A watched signal, even one whose default ends the process (the console's
// switch signals), is only noted while the display is up: it wakes the wait
// once and gives nothing back; after finish it does what it did before.
TEST(Ending, AWatchedSignalEndsAsBeforeOnceFinished) {
    for (const int watched : {SIGUSR2, SIGWINCH}) {
        const Outcome o = in_child([watched] {
            ending::watch(watched);
            raise(watched);
            if (!readable(ending::wake_fd()) || ending::requested() != 0) _exit(96);
            if (!ending::noted(watched) || ending::noted(watched)) _exit(97);
            ending::finish();
            raise(SIGUSR2);
        });
        ASSERT_TRUE(WIFSIGNALED(o.status)) << watched << ": " << o.status;
        EXPECT_EQ(WTERMSIG(o.status), SIGUSR2) << watched;
        EXPECT_FALSE(o.gave_back) << watched;
    }
}

}  // namespace
