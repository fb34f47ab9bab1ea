#include "platform/display/ending.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ending {
namespace {

// Those that end the wait; SIGINT alone ends it with success.
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The rest whose default is to end the process (signal(7)), faults first.
constexpr int kDeadly[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP, SIGSYS,  SIGXCPU,
                           SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGIO,
#ifdef SIGPWR
                           SIGPWR,
#endif
#ifdef SIGSTKFLT
                           SIGSTKFLT,
#endif
};

struct Taken {
    int number;
    struct sigaction before;
    bool installed;
};
// The highest signal number noted for a display (the real-time ones end
// below it).
constexpr int kMostNoted = 65;
// The fixed ones and the real-time signals, whose default also ends it.
constexpr int kMostTaken = 64;
Taken taken[kMostTaken];
int taken_count = 0;

void (*restore)() = nullptr;
volatile sig_atomic_t request = 0;
volatile sig_atomic_t blocking = 0;
volatile sig_atomic_t gave_back = 0;
volatile sig_atomic_t noted_signals[kMostNoted];
int wake[2] = {-1, -1};

// A stack for the handlers, for when the program's own has overflowed.
alignas(16) char handler_stack[64 * 1024];

bool is_ending(int number) {
    for (int n : kEnding)
        if (n == number) return true;
    return false;
}

// Async-signal-safe from here to the handler's end.
void give_back_once() {
    if (gave_back) return;
    gave_back = 1;
    if (restore) restore();
}

[[noreturn]] void die_of(int number) {
    // A Ctrl-C that ends the program is still its way to end with success.
    if (number == SIGINT) _exit(0);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(number, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    // A signal that the kernel would not deliver by raise (it is blocked
    // elsewhere): end as it would have.
    _exit(128 + number);
}

void wake_up() {
    const char byte = 0;
    if (write(wake[1], &byte, 1) < 0) {
        // Full: the wait is woken already.
    }
}

// A stop from outside (Ctrl-Z is a key while the picture shows) gives the
// display's things back for the while it lasts; the display takes them
// again once it reads the note.
void stop_here(int number) {
    if (!gave_back && restore) restore();
    struct sigaction plain = {}, ours = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(number, &plain, &ours);
    raise(number);
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, number);
    // Stops here, until continued.
    sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
    sigaction(number, &ours, nullptr);
}

void on_watched(int number) {
    const int saved_errno = errno;
    if (number == SIGTSTP) stop_here(number);
    noted_signals[number] = 1;
    wake_up();
    errno = saved_errno;
}

void on_signal(int number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    // A write to a pipe or socket whose reader is gone (the kernel sends it
    // as from the writer itself): the write fails with EPIPE, and the
    // display says the display is lost. A SIGPIPE from another process is
    // one to die of.
    if (number == SIGPIPE && info && info->si_code == SI_USER && info->si_pid == getpid()) {
        errno = saved_errno;
        return;
    }
    if (is_ending(number) && !request && !blocking) {
        request = number;
        wake_up();
        errno = saved_errno;
        return;
    }
    give_back_once();
    // The first request is the one the program was asked to end by.
    const int first = request;
    die_of(first && first != SIGINT ? first : number);
}

void take(int number) {
    if (taken_count == kMostTaken) return;
    Taken& t = taken[taken_count];
    t.number = number;
    t.installed = false;
    if (sigaction(number, nullptr, &t.before) != 0) return;
    // Left as the program was started: ignored (nohup, a background job).
    if (!(t.before.sa_flags & SA_SIGINFO) && t.before.sa_handler == SIG_IGN) return;
    struct sigaction ours = {};
    ours.sa_sigaction = on_signal;
    sigfillset(&ours.sa_mask);
    // No SA_RESTART: a wait or a write to a display that takes nothing
    // returns, so the program sees the request.
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    t.installed = sigaction(number, &ours, nullptr) == 0;
    ++taken_count;
}

// Descriptors 0 to 2 may be closed as the program starts; the pipe must not
// take their place.
int above_standard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

void give_back_handlers() {
    for (int i = 0; i < taken_count; ++i)
        if (taken[i].installed) sigaction(taken[i].number, &taken[i].before, nullptr);
    taken_count = 0;
    restore = nullptr;
    for (volatile sig_atomic_t& n : noted_signals) n = 0;
}

}  // namespace

bool start(void (*give_back)()) {
    give_back_handlers();
    restore = give_back;
    request = 0;
    blocking = 0;
    gave_back = 0;
    if (wake[0] < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
        wake[0] = above_standard(ends[0]);
        wake[1] = above_standard(ends[1]);
        if (wake[0] < 0 || wake[1] < 0) return false;
    }
    drain();
    stack_t alternate = {};
    alternate.ss_sp = handler_stack;
    alternate.ss_size = sizeof handler_stack;
    sigaltstack(&alternate, nullptr);
    for (int n : kEnding) take(n);
    for (int n : kDeadly) take(n);
    for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) take(n);
    return true;
}

int wake_fd() { return wake[0]; }

void watch(int signal) {
    if (signal <= 0 || signal >= kMostNoted) return;
    struct sigaction ours = {};
    ours.sa_handler = on_watched;
    sigfillset(&ours.sa_mask);
    // Noted, it wakes the wait through the descriptor; other calls go on.
    ours.sa_flags = SA_RESTART | SA_ONSTACK;
    // One start took as deadly (SIGUSR1, SIGUSR2) is watched instead, and
    // given back at finish as it was before start.
    for (int i = 0; i < taken_count; ++i) {
        if (taken[i].number != signal) continue;
        if (taken[i].installed) sigaction(signal, &ours, nullptr);
        return;
    }
    if (taken_count == kMostTaken) return;
    Taken& t = taken[taken_count];
    t.number = signal;
    t.installed = false;
    if (sigaction(signal, nullptr, &t.before) != 0) return;
    // Left as the program was started: a stop ignored stays ignored.
    if (!(t.before.sa_flags & SA_SIGINFO) && t.before.sa_handler == SIG_IGN) return;
    t.installed = sigaction(signal, &ours, nullptr) == 0;
    ++taken_count;
}

bool noted(int signal) {
    if (signal <= 0 || signal >= kMostNoted || !noted_signals[signal]) return false;
    noted_signals[signal] = 0;
    return true;
}

int requested() { return request; }

void drain() {
    char sink[64];
    while (wake[0] >= 0 && read(wake[0], sink, sizeof sink) > 0) {
    }
}

void finish() {
    // No signal may come between the handlers going and the request being
    // read: block them for that while.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    give_back_handlers();
    const int asked = request;
    request = 0;
    drain();
    if (asked && asked != SIGINT) {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(asked, &plain, nullptr);
        raise(asked);  // pending until the mask is given back
        sigset_t only = before;
        sigdelset(&only, asked);
        sigprocmask(SIG_SETMASK, &only, nullptr);
        _exit(128 + asked);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

Blocking::Blocking() { blocking = blocking + 1; }
Blocking::~Blocking() { blocking = blocking - 1; }

}  // namespace ending
