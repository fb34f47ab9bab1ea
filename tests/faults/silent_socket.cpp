// A display that never answers: a local socket whose connections are taken
// and never answered, until SIGTERM or SIGINT ends it; then the socket is
// removed.
//   silent_socket <socket path>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (argc != 2 || std::strlen(argv[1]) >= sizeof address.sun_path) {
        std::fprintf(stderr, "usage: silent_socket <socket path, shorter than %zu>\n", sizeof address.sun_path);
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    // The signals that end it are taken only in sigwait, so that the socket
    // is always removed.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        std::perror("silent_socket");
        return 1;
    }
    // Connections wait in the listening queue, completed by the kernel and
    // never read; a client sees a server that has stalled.
    int signal_number;
    sigwait(&ending, &signal_number);
    unlink(address.sun_path);
    return 0;
}
