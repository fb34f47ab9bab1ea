// How a program with a display up ends on a signal: one rule for every
// display, so a supervisor reads the same status whatever shows the
// picture.
//  - SIGINT (Ctrl-C from the terminal the program was started from) ends
//    the wait as a key does: the program goes on and exits 0.
//  - SIGTERM, SIGHUP and SIGQUIT end the wait too; once the display has
//    given everything back (finish), the process dies of that signal, so
//    the shell sees 128 + its number.
//  - A second of those while the first is not yet taken, one that comes
//    while the program is held inside a call that may block (Blocking),
//    and every other signal whose default would end the process, faults
//    included, give the display's things back at once, from the handler,
//    and end the process the same way.
// Signals ignored as the program started (nohup) stay ignored. Faults run
// their handler on a stack of its own, so a stack overflow gives back too.
#pragma once

namespace ending {

// Takes the signals until finish. `give_back`, which may be null, restores
// what the display changed; it runs in a signal handler, so it must be
// async-signal-safe, and it must not block. False, with errno set, when
// the wake descriptor can't be made.
bool start(void (*give_back)());

// Readable once an ending signal has come: a display's wait sleeps on it
// beside its own descriptors, with no timeout.
int wake_fd();

// The signal that asked the wait to end and is not yet taken, 0 for none.
int requested();

// Empties the wake descriptor: the request stays until finish.
void drain();

// Takes `signal` (one that does not end the program: SIGWINCH, SIGUSR1, SIGUSR2, SIGCONT, SIGTSTP
// after its own handling ...) for a display: while ending has started, its arrival makes wake_fd()
// readable and noted(signal) true once (it clears as it is read).
// SIGTSTP's own handling: what the display changed is given back, the
// process stops, and once continued the display takes it again when it
// reads noted(SIGTSTP). Given back at finish, as the ending signals are.
void watch(int signal);
bool noted(int signal);

// Gives the signals back as they were. When SIGTERM, SIGHUP or SIGQUIT
// asked the program to end, the process dies of it here.
void finish();

// While one lives, the program is inside a call that may block for good
// (on a display that stopped answering): the first ending signal then ends
// the process at once, as a second would.
struct Blocking {
    Blocking();
    ~Blocking();
    Blocking(const Blocking&) = delete;
    Blocking& operator=(const Blocking&) = delete;
};

}  // namespace ending
