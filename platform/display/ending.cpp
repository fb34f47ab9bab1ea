#include "platform/display/ending.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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

// Faults: whatever was asked before, the process dies of these, so that a
// crash is never taken for an ending asked for.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct Taken {
    int number;
    struct sigaction before;
    bool installed;
    bool for_watch;  // taken by watch alone: given back as the display finishes
};
// The fixed ones and the real-time signals, whose default also ends it.
constexpr int kMostTaken = 64;
Taken taken[kMostTaken];
int taken_count = 0;

void (*restore)() = nullptr;
volatile sig_atomic_t request = 0;
volatile sig_atomic_t blocking = 0;
volatile sig_atomic_t gave_back = 0;
int wake[2] = {-1, -1};
// The signals a display watches (watch), and those come since last noted.
constexpr int kMostSignal = 65;
volatile sig_atomic_t watched[kMostSignal];
volatile sig_atomic_t arrived[kMostSignal];
// Taken since the program's start (begin), and a display between start and
// finish.
volatile sig_atomic_t early = 0;
volatile sig_atomic_t started = 0;

// A stack for the handlers, for when the program's own has overflowed.
alignas(16) char handler_stack[64 * 1024];

template <size_t N>
bool among(const int (&numbers)[N], int number) {
    for (int n : numbers)
        if (n == number) return true;
    return false;
}

bool is_watched(int number) { return number > 0 && number < kMostSignal && watched[number]; }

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
    if (is_watched(number)) {
        if (number == SIGTSTP) stop_here(number);
        arrived[number] = 1;
        wake_up();
        errno = saved_errno;
        return;
    }
    // With no display up there is nothing to wait for: it ends at once.
    if (among(kEnding, number) && started && !request && !blocking) {
        request = number;
        wake_up();
        errno = saved_errno;
        return;
    }
    give_back_once();
    if (among(kFaults, number)) die_of(number);
    // The first request is the one the program was asked to end by.
    const int first = request;
    die_of(first && first != SIGINT ? first : number);
}

bool is_taken(int number) {
    for (int i = 0; i < taken_count; ++i)
        if (taken[i].number == number) return true;
    return false;
}

void take(int number, bool for_watch = false) {
    if (taken_count == kMostTaken || is_taken(number)) return;
    Taken& t = taken[taken_count];
    t.number = number;
    t.installed = false;
    t.for_watch = for_watch;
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

void forget_watched() {
    for (int n = 0; n < kMostSignal; ++n) watched[n] = arrived[n] = 0;
}

// The signals only watch took go back as they were; the rest stay taken.
void give_back_watched() {
    int kept = 0;
    for (int i = 0; i < taken_count; ++i) {
        if (!taken[i].for_watch) {
            taken[kept++] = taken[i];
        } else if (taken[i].installed) {
            sigaction(taken[i].number, &taken[i].before, nullptr);
        }
    }
    taken_count = kept;
    forget_watched();
}

void give_back_handlers() {
    for (int i = 0; i < taken_count; ++i)
        if (taken[i].installed) sigaction(taken[i].number, &taken[i].before, nullptr);
    taken_count = 0;
    restore = nullptr;
    forget_watched();
}

// The wake descriptor and the handlers; those already taken stay as they
// are, with what they replaced.
bool take_all() {
    if (wake[0] < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
        wake[0] = above_standard(ends[0]);
        wake[1] = above_standard(ends[1]);
        if (wake[0] < 0 || wake[1] < 0) return false;
    }
    stack_t alternate = {};
    alternate.ss_sp = handler_stack;
    alternate.ss_size = sizeof handler_stack;
    sigaltstack(&alternate, nullptr);
    for (int n : kEnding) take(n);
    for (int n : kDeadly) take(n);
    for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) take(n);
    return true;
}

}  // namespace

void begin() {
    early = 1;
    take_all();
}

bool start(void (*give_back)()) {
    if (!early) give_back_handlers();
    restore = give_back;
    request = 0;
    blocking = 0;
    gave_back = 0;
    if (!take_all()) return false;
    drain();
    started = 1;
    return true;
}

void watch(int signal) {
    if (signal <= 0 || signal >= kMostSignal || among(kEnding, signal) || among(kFaults, signal)) return;
    take(signal, true);
    if (is_taken(signal)) watched[signal] = 1;
}

bool noted(int signal) {
    if (signal <= 0 || signal >= kMostSignal || !arrived[signal]) return false;
    arrived[signal] = 0;
    return true;
}

int wake_fd() { return wake[0]; }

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
    // Taken from the start, they stay, for the rest of the run.
    if (early) {
        restore = nullptr;
        give_back_watched();
    } else {
        give_back_handlers();
    }
    started = 0;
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
