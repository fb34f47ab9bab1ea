// Runs a program in a terminal of its own, a new pseudo-terminal whose other
// side it plays: it answers the program's queries as a chosen kind of
// terminal would, takes in what the program draws, ends the program's wait
// as a user or the system would, and reports on one line, e.g.
//   status=0 waited=yes mode=sixel picture=640x480 pictures=1 bytes=51234
//   drawn_ms=12.3 ended_ms=420.5 settings=kept screen=restored leftover=0
//   while_stopped=none not_initialized=no sixel_queries=1 stray_terminators=0
//   stalled_writes=-1 colours=none cleared=yes high_bytes=0 kitty_queries=1
//   batches=2 message=<its first line on stderr>
// (sixel_queries: how often it asked for the largest sixel image;
// stray_terminators: string terminators it sent that ended no string;
// colours: those of the symbols, direct, 256 or 16; cleared: whether the
// picture was erased before the alternate screen was left, for a terminal
// that has none; high_bytes: bytes above 0x7f it wrote; batches: the
// batches of queries it sent, each ended by the device attributes'.)
// It succeeds when the program ended with status 0 and left the terminal's
// settings and screen as they were; every wait is bounded.
//
//   in_terminal [options] <end> <program> [arguments...]
// <end>, once the program has drawn (its output fell quiet after a picture):
//   key:<bytes>     typed; \e, \r, \n, \t, \\ and \xNN are escapes
//   interrupt       the terminal's interrupt character (Ctrl-C) typed
//   signal:<names>  the signals named (INT, TERM, USR1, ...), comma-separated,
//                   sent to the program one after the other
//   close           the terminal closed, as by a closed window or lost link
//   close-drawing   closed as a picture begins, while it is being written
//   suspend         SIGTSTP sent, and once it has stopped (the terminal given
//                   back then is reported as while_stopped=), SIGCONT; once
//                   it has drawn again, q typed
//   none            nothing: the program ends by itself
// Options:
//   --answers <kind>    how queries are answered: plain (the default: the
//                       device attributes only), xterm (with sixel), foot
//                       (sixel, and its size limit), kitty, tmux (3.3a),
//                       tmux-sixel (3.5a, which advertises sixel), screen
//                       (GNU screen 4.9), none, garbage,
//                       slow (xterm's answers, 2.5 s late), unterminated
//                       (device attributes without their end), long (device
//                       attributes of over 1024 bytes), window-T (the text
//                       area answered as CSI 4;h;w T)
//   --trickle <ms>      the answers sent a byte at a time, this far apart
//   --stall             the terminal stops reading as a picture begins; the
//                       write calls the program makes over half a second
//                       then are reported as stalled_writes=
//   --no-controlling    the terminal is not the program's controlling one
//   --size CxR[:WxH]    columns and rows, and pixels (default 100x40:1000x800)
//   --pixels-by-query   the pixels told in answers only, not in the size
//   --typed <bytes>     typed before the program starts
//   --resize CxR[:WxH]  the window resized once the program has drawn
//   --stdin-null        standard input from /dev/null, not the terminal
//   --stdout-pipe       standard output into a pipe, not the terminal
//   --nonblocking       the terminal's descriptor given to it non-blocking
//   --ready <command>   the program has drawn once this command succeeds
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kQuiet = milliseconds(300);        // output this still: drawn
constexpr auto kDrawLimit = milliseconds(10000);  // to draw, or to end
constexpr auto kLateBy = milliseconds(2500);      // the slow terminal's delay
const std::string kEraseDisplay = "\x1b[2J";
// The erase that ends a run, before the cursor is shown again: no picture.
const std::string kEraseOnLeaving = "\x1b[2J\x1b[?25h";

struct Window {
    int columns = 100, rows = 40, width = 1000, height = 800;
};

struct Options {
    std::string answers = "plain";
    Window size;
    bool pixels_by_query = false;
    std::string typed;
    bool resize = false;
    Window resized;
    bool stdin_null = false, stdout_pipe = false, stall = false, no_controlling = false, nonblocking = false;
    int trickle_ms = 0;
    const char* ready = nullptr;
    std::string end;
    char** program = nullptr;
};

struct Session {
    Options options;
    int master = -1, slave = -1, err_pipe = -1, out_pipe = -1;
    pid_t pid = -1;
    bool exited = false;
    int wait_status = 0;
    std::string output, err, out;
    size_t scanned = 0;  // output already looked at for queries
    std::string late_answers;
    std::string trickling;  // answers still to send, a byte at a time
    Clock::time_point next_trickle;
    Clock::time_point start, answer_at, last_output, first_drawn, ended;
    bool reading = true;
};

bool parse_window(const char* text, Window& w) {
    w.width = w.height = 0;
    const int n = std::sscanf(text, "%dx%d:%dx%d", &w.columns, &w.rows, &w.width, &w.height);
    return (n == 2 || n == 4) && w.columns > 0 && w.rows > 0;
}

std::string unescape(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'e') bytes += '\x1b';
        else if (c == 'r')
            bytes += '\r';
        else if (c == 'n')
            bytes += '\n';
        else if (c == 't')
            bytes += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            bytes += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            bytes += c;
    }
    return bytes;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The pictures begun: the screen erased, not as the program leaves.
int pictures(const std::string& output) { return count(output, kEraseDisplay) - count(output, kEraseOnLeaving); }

// Where the last picture begins, npos for none.
size_t last_picture(const std::string& output) {
    size_t at = output.rfind(kEraseDisplay);
    while (at != std::string::npos && output.compare(at, kEraseOnLeaving.size(), kEraseOnLeaving) == 0)
        at = at == 0 ? std::string::npos : output.rfind(kEraseDisplay, at - 1);
    return at;
}

// The colours of SGR sequences: "direct", "256", "16", or "none".
std::string colours(const std::string& drawn) {
    if (drawn.find("\x1b[38;2;") != std::string::npos || drawn.find("\x1b[48;2;") != std::string::npos) return "direct";
    if (drawn.find("\x1b[38;5;") != std::string::npos || drawn.find("\x1b[48;5;") != std::string::npos) return "256";
    for (size_t at = drawn.find("\x1b["); at != std::string::npos; at = drawn.find("\x1b[", at + 2)) {
        size_t end = at + 2;
        while (end < drawn.size() && (std::isdigit((unsigned char)drawn[end]) || drawn[end] == ';')) ++end;
        if (end == drawn.size() || drawn[end] != 'm') continue;
        const std::string parameters = drawn.substr(at + 2, end - at - 2) + ";";
        for (size_t p = 0, next; (next = parameters.find(';', p)) != std::string::npos; p = next + 1) {
            const int n = std::atoi(parameters.substr(p, next - p).c_str());
            if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107))
                return "16";
        }
    }
    return "none";
}

// What the kind of terminal says to one query.
std::string answer(const Session& s, const std::string& query) {
    const std::string& kind = s.options.answers;
    const Window& w = s.options.size;
    const int cell_width = w.width / w.columns, cell_height = w.height / w.rows;
    const bool sixel = kind == "xterm" || kind == "foot" || kind == "slow" || kind == "window-T";
    if (kind == "none") return "";
    // Multiplexers answer for themselves: their type, and no pixel sizes.
    if (kind == "tmux" || kind == "tmux-sixel" || kind == "screen") {
        if (query == "\x1b[>c") return kind == "screen" ? "\x1b[>83;40900;0c" : "\x1b[>84;0;0c";
        if (query == "\x1b[c") return kind == "tmux-sixel" ? "\x1b[?1;2;4c" : "\x1b[?1;2c";
        return "";
    }
    if (query == "\x1b[>c") return kind == "kitty" ? "\x1b[>1;4000;29c" : sixel ? "\x1b[>41;379;0c" : "";
    if (kind == "unterminated") return query == "\x1b[c" ? "\x1b[?63;1;2;4" : "";
    if (kind == "long") {
        if (query != "\x1b[c") return "";
        std::string attributes = "\x1b[?63";
        while (attributes.size() < 1100) attributes += ";1";
        return attributes + "c";
    }
    if (kind == "window-T" && query == "\x1b[14t") return "\x1b[4;800;1000T";
    if (kind == "garbage") {
        if (query == "\x1b[16t") return "\x1b[6;99999999999999999999;-3t";
        if (query == "\x1b[14t") return "\x1b[4;;t\x1b[4;0;0t";
        if (query == "\x1b[?2;1S") return "\x1b[?2;0;999999999999;1S";
        if (query == "\x1b[c") return "\x1b]11;rgb:0000/0000/0000\a\x1bP1$r\x1b\\\x1b[?;;;;;;;;;;;;;;;;;;;;;4;;c";
        return "\x1b_Gi=31;OK";  // no string terminator
    }
    if (query == "\x1b[c") return kind == "kitty" ? "\x1b[?62;c" : sixel ? "\x1b[?63;1;2;4;6;9;15;22c" : "\x1b[?62;22c";
    if (kind == "plain") return "";
    if (query == "\x1b[16t") return "\x1b[6;" + std::to_string(cell_height) + ";" + std::to_string(cell_width) + "t";
    if (query == "\x1b[14t") return "\x1b[4;" + std::to_string(w.height) + ";" + std::to_string(w.width) + "t";
    // xterm tells no sixel size limit; foot does.
    if (query == "\x1b[?2;1S") return kind == "foot" ? "\x1b[?2;0;2000;2000S" : "";
    if (kind == "kitty") return "\x1b_Gi=31;OK\x1b\\";
    return "";
}

// Answers the queries that have come since the last look.
void answer_queries(Session& s) {
    static const char* const kQueries[] = {"\x1b[16t", "\x1b[14t", "\x1b[?2;1S", "\x1b[c", "\x1b[>c", "\x1b_Gi="};
    std::string answers;
    for (;;) {
        size_t first = std::string::npos;
        std::string query;
        for (const char* q : kQueries) {
            const size_t at = s.output.find(q, s.scanned);
            if (at < first) {
                first = at;
                query = q;
            }
        }
        if (first == std::string::npos) break;
        answers += answer(s, query);
        s.scanned = first + query.size();
    }
    // A query may be cut off at the end: look at its beginning again.
    if (s.output.size() > s.scanned + 8) s.scanned = s.output.size() - 8;
    if (answers.empty()) return;
    if (s.options.trickle_ms > 0) {
        if (s.trickling.empty()) s.next_trickle = Clock::now();
        s.trickling += answers;
    } else if (s.options.answers == "slow") {
        if (s.late_answers.empty()) s.answer_at = Clock::now() + kLateBy;
        s.late_answers += answers;
    } else if (write(s.master, answers.data(), answers.size()) < 0) {
        std::perror("in_terminal: answering");
    }
}

void read_into(int& fd, std::string& text) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

// Takes in what the program writes for up to the time given, answering.
int ms_until(Clock::time_point t) {
    return std::max(0, int(std::chrono::duration_cast<milliseconds>(t - Clock::now()).count()));
}

void pump(Session& s, milliseconds time) {
    const auto until = Clock::now() + time;
    do {
        pollfd ready[3] = {{s.reading ? s.master : -1, POLLIN, 0}, {s.err_pipe, POLLIN, 0}, {s.out_pipe, POLLIN, 0}};
        int timeout = ms_until(until);
        if (!s.late_answers.empty()) timeout = std::min(timeout, ms_until(s.answer_at));
        if (!s.trickling.empty()) timeout = std::min(timeout, ms_until(s.next_trickle));
        if (poll(ready, 3, timeout) > 0) {
            if (ready[0].revents) {
                const size_t before = s.output.size();
                read_into(s.master, s.output);
                if (s.output.size() > before) {
                    s.last_output = Clock::now();
                    answer_queries(s);
                }
            }
            if (ready[1].revents) read_into(s.err_pipe, s.err);
            if (ready[2].revents) read_into(s.out_pipe, s.out);
        }
        if (!s.late_answers.empty() && Clock::now() >= s.answer_at) {
            if (write(s.master, s.late_answers.data(), s.late_answers.size()) < 0) std::perror("in_terminal");
            s.late_answers.clear();
        }
        if (!s.trickling.empty() && Clock::now() >= s.next_trickle) {
            if (write(s.master, s.trickling.data(), 1) < 0) std::perror("in_terminal");
            s.trickling.erase(0, 1);
            s.next_trickle = Clock::now() + milliseconds(s.options.trickle_ms);
        }
        if (!s.exited && waitpid(s.pid, &s.wait_status, WNOHANG) == s.pid) {
            s.exited = true;
            s.ended = Clock::now();
        }
    } while (Clock::now() < until && s.master >= 0);
}

// True once the program has drawn a picture and fallen quiet, with all its
// answers given.
bool drawn(const Session& s, int pictures_before) {
    return pictures(s.output) > pictures_before && s.late_answers.empty() && s.trickling.empty() &&
           Clock::now() - s.last_output >= kQuiet;
}

// Waits, bounded, until the program has drawn; false if it never did.
bool wait_drawn(Session& s, int pictures_before) {
    const auto deadline = Clock::now() + kDrawLimit;
    while (Clock::now() < deadline && !s.exited && s.master >= 0) {
        pump(s, milliseconds(50));
        if (drawn(s, pictures_before)) {
            if (s.first_drawn == Clock::time_point()) s.first_drawn = s.last_output;
            return true;
        }
    }
    return false;
}

bool set_size(int fd, const Window& w, bool with_pixels) {
    winsize size = {};
    size.ws_col = (unsigned short)w.columns;
    size.ws_row = (unsigned short)w.rows;
    if (with_pixels) {
        size.ws_xpixel = (unsigned short)w.width;
        size.ws_ypixel = (unsigned short)w.height;
    }
    return ioctl(fd, TIOCSWINSZ, &size) == 0;
}

// As a shell with job control runs a program: in a process group of its
// own, the terminal's foreground, its parent waiting in another. (A
// process group without such a parent is orphaned, and is never stopped.)
// Ends as the program ends.
[[noreturn]] void run_as_job(char** program) {
    int go[2];
    if (pipe(go) != 0) _exit(127);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        char byte;
        // Started once it has the terminal.
        if (read(go[0], &byte, 1) != 1) _exit(127);
        ::close(go[0]);
        ::close(go[1]);
        execvp(program[0], program);
        _exit(127);
    }
    setpgid(job, job);
    signal(SIGTTOU, SIG_IGN);
    const int terminal = ::open("/dev/tty", O_RDWR);
    tcsetpgrp(terminal, job);
    ::close(terminal);
    if (write(go[1], "", 1) != 1) _exit(127);
    for (int ignored : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP}) signal(ignored, SIG_IGN);
    int status;
    while (waitpid(job, &status, 0) < 0)
        if (errno != EINTR) _exit(127);
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Starts the program in a new terminal, whose settings before are kept.
bool start(Session& s, termios& before) {
    if (openpty(&s.master, &s.slave, nullptr, nullptr, nullptr) != 0 || tcgetattr(s.slave, &before) != 0) {
        std::perror("in_terminal: openpty");
        return false;
    }
    set_size(s.master, s.options.size, !s.options.pixels_by_query);
    if (!s.options.typed.empty() && write(s.master, s.options.typed.data(), s.options.typed.size()) < 0) return false;
    int err[2], out[2] = {-1, -1};
    if (pipe(err) != 0 || (s.options.stdout_pipe && pipe(out) != 0)) return false;
    s.start = Clock::now();
    s.pid = fork();
    if (s.pid < 0) return false;
    if (s.pid == 0) {
        // As a new terminal starts its shell: every signal at its default,
        // whatever this was started with (a background job ignores SIGINT).
        for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setsid();
        if (!s.options.no_controlling) ioctl(s.slave, TIOCSCTTY, 0);
        if (s.options.nonblocking) fcntl(s.slave, F_SETFL, fcntl(s.slave, F_GETFL) | O_NONBLOCK);
        const int null = ::open("/dev/null", O_RDONLY);
        dup2(s.options.stdin_null ? null : s.slave, STDIN_FILENO);
        dup2(s.options.stdout_pipe ? out[1] : s.slave, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {null, s.master, s.slave, err[0], err[1], out[0], out[1]})
            if (fd > STDERR_FILENO) ::close(fd);
        if (s.options.end == "suspend") run_as_job(s.options.program);
        execvp(s.options.program[0], s.options.program);
        _exit(127);
    }
    ::close(err[1]);
    s.err_pipe = err[0];
    if (s.options.stdout_pipe) {
        ::close(out[1]);
        s.out_pipe = out[0];
    }
    return true;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int signal_named(const std::string& name) {
    if (name == "IO") return SIGIO;  // glibc's abbreviation is POLL
    for (int number = 1; number < NSIG; ++number) {
        const char* abbreviation = sigabbrev_np(number);
        if (abbreviation && name == abbreviation) return number;
    }
    return 0;
}

// String terminators (ESC \\) that end no string: a terminal reports them.
int stray_terminators(const std::string& output) {
    int stray = 0;
    bool in_string = false;
    for (size_t i = 0; i + 1 < output.size(); ++i) {
        if (output[i] == '\a') {
            in_string = false;
        } else if (output[i] == '\x1b') {
            const char next = output[i + 1];
            if (next == '\\') {
                stray += !in_string;
                in_string = false;
                ++i;
            } else {
                in_string = next && std::strchr("P]_^X", next) != nullptr;
            }
        }
    }
    return stray;
}

// The write calls a process has made (its /proc io's syscw), -1 unknown.
long writes_made(pid_t pid) {
    std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
    if (!io) return -1;
    char line[128];
    long writes = -1;
    while (std::fgets(line, sizeof line, io))
        if (std::sscanf(line, "syscw: %ld", &writes) == 1) break;
    std::fclose(io);
    return writes;
}

bool end_wait(Session& s, const termios& settings) {
    const std::string& end = s.options.end;
    if (end.rfind("key:", 0) == 0) {
        const std::string bytes = unescape(end.substr(4));
        return write(s.master, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    if (end == "interrupt") {
        const char key = char(settings.c_cc[VINTR]);
        return write(s.master, &key, 1) == 1;
    }
    if (end.rfind("signal:", 0) == 0) {
        std::string names = end.substr(7) + ",";
        for (size_t at; (at = names.find(',')) != std::string::npos; names.erase(0, at + 1)) {
            const int signal = signal_named(names.substr(0, at));
            if (!signal || kill(s.pid, signal) != 0) return false;
        }
        return true;
    }
    if (end == "close" || end == "close-drawing") {
        ::close(s.master);
        s.master = -1;
        return true;
    }
    return end == "none";
}

// The kind and size of the last picture drawn.
std::string picture(const std::string& output, std::string& mode) {
    const size_t begin = last_picture(output);
    mode = "none";
    if (begin == std::string::npos) return "none";
    // Up to the erase as it leaves, or else the alternate screen left.
    size_t end = output.find("\x1b[0m\x1b[H" + kEraseOnLeaving, begin);
    if (end == std::string::npos) end = output.find("\x1b[?1049l", begin);
    const std::string drawn = output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    size_t at;
    if ((at = drawn.find("\x1b_Ga=T")) != std::string::npos) {
        mode = "kitty";
        // The PNG's width and height, its bytes 16 to 23, are in the first
        // 32 characters of base64.
        const size_t payload = drawn.find(';', at) + 1;
        static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<unsigned> bytes;
        for (size_t i = payload; i < payload + 32 && i + 4 <= drawn.size(); i += 4) {
            unsigned value = 0;
            for (size_t k = 0; k < 4; ++k) value = value << 6 | unsigned(digits.find(drawn[i + k]) & 63);
            bytes.insert(bytes.end(), {value >> 16 & 255, value >> 8 & 255, value & 255});
        }
        if (bytes.size() < 24) return "unreadable";
        auto number = [&](size_t i) { return bytes[i] << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3]; };
        return std::to_string(number(16)) + "x" + std::to_string(number(20));
    }
    if ((at = drawn.find("\x1bP")) != std::string::npos) {
        mode = "sixel";
        int width = 0, height = 0;
        const size_t raster = drawn.find('"', at);
        if (raster == std::string::npos || std::sscanf(drawn.c_str() + raster, "\"1;1;%d;%d", &width, &height) != 2)
            return "unreadable";
        return std::to_string(width) + "x" + std::to_string(height);
    }
    if (colours(drawn) != "none") {
        mode = "symbols";
        // Rows are placed one by one; the first row's characters are its columns.
        int rows = 0, columns = 0;
        bool in_sequence = false;
        for (size_t i = kEraseDisplay.size(); i < drawn.size(); ++i) {
            const unsigned char c = (unsigned char)drawn[i];
            if (in_sequence) {
                if (c >= 0x40 && c <= 0x7e && c != '[') {
                    in_sequence = false;
                    if (c == 'H') ++rows;
                }
            } else if (c == 0x1b) {
                in_sequence = true;
            } else if (rows == 1 && (c & 0xc0) != 0x80) {
                ++columns;
            }
        }
        return std::to_string(columns) + "x" + std::to_string(rows);
    }
    mode = "text";
    return "none";
}

// A process's state as /proc tells it: 'T' when stopped.
char state(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return '?';
    char text[512] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // After the name in parentheses, which may hold anything.
    const char* close = std::strrchr(text, ')');
    return n && close && close[1] == ' ' ? close[2] : '?';
}

// Stops the program and continues it, as a shell's job; whether it gave the terminal back
// while stopped: "given_back", "kept", or "never_stopped".
std::string suspend(Session& s, const termios& before) {
    const size_t mark = s.output.size();
    const pid_t job = tcgetpgrp(s.master);
    kill(-job, SIGTSTP);
    const auto deadline = Clock::now() + kDrawLimit;
    bool stopped = false;
    while (!stopped && Clock::now() < deadline) {
        pump(s, milliseconds(20));
        stopped = state(job) == 'T';
    }
    if (!stopped) return "never_stopped";
    pump(s, milliseconds(50));
    termios now;
    const bool given_back = tcgetattr(s.slave, &now) == 0 && same_settings(before, now) &&
                            s.output.find("\x1b[?1049l", mark) != std::string::npos;
    const int before_continued = pictures(s.output);
    kill(-job, SIGCONT);
    wait_drawn(s, before_continued);
    return given_back ? "given_back" : "kept";
}

void usage() { std::fprintf(stderr, "usage: in_terminal [options] <end> <program> [arguments...] (see its source)\n"); }

bool parse(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == "--pixels-by-query") o.pixels_by_query = true;
        else if (option == "--stdin-null")
            o.stdin_null = true;
        else if (option == "--stdout-pipe")
            o.stdout_pipe = true;
        else if (option == "--stall")
            o.stall = true;
        else if (option == "--no-controlling")
            o.no_controlling = true;
        else if (option == "--nonblocking")
            o.nonblocking = true;
        else if (option == "--trickle" && has_value)
            o.trickle_ms = std::atoi(argv[++i]);
        else if (option == "--answers" && has_value)
            o.answers = argv[++i];
        else if (option == "--size" && has_value) {
            if (!parse_window(argv[++i], o.size)) return false;
        } else if (option == "--resize" && has_value) {
            o.resize = parse_window(argv[++i], o.resized);
            if (!o.resize) return false;
        } else if (option == "--typed" && has_value)
            o.typed = unescape(argv[++i]);
        else if (option == "--ready" && has_value)
            o.ready = argv[++i];
        else
            return false;
    }
    if (i + 2 > argc) return false;
    o.end = argv[i];
    o.program = argv + i + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Session s;
    if (!parse(argc, argv, s.options)) {
        usage();
        return 2;
    }
    termios before;
    if (!start(s, before)) return 1;
    const std::string& end = s.options.end;

    // Drawn: the ready command succeeds, or the output fell quiet after a
    // picture; or, to close while drawing, as soon as one begins.
    bool ready;
    if (s.options.ready) {
        pump(s, milliseconds(0));
        ready = std::system(s.options.ready) == 0;
    } else if (end == "close-drawing" || s.options.stall) {
        const auto deadline = Clock::now() + kDrawLimit;
        while (pictures(s.output) == 0 && !s.exited && Clock::now() < deadline) pump(s, milliseconds(10));
        ready = pictures(s.output) > 0;
        // The rest stays unread, so the program's write waits on a full terminal.
        s.reading = false;
        pump(s, milliseconds(500));
    } else {
        ready = wait_drawn(s, 0);
    }
    long stalled_writes = -1;
    if (ready && s.options.stall && !s.exited) {
        // Resized while stalled, it has a reason to wake, none to spin.
        if (s.options.resize) set_size(s.master, s.options.resized, !s.options.pixels_by_query);
        const long before = writes_made(s.pid);
        pump(s, milliseconds(500));
        const long after = writes_made(s.pid);
        if (before >= 0 && after >= 0) stalled_writes = after - before;
    } else if (ready && s.options.resize && !s.exited) {
        set_size(s.master, s.options.resized, !s.options.pixels_by_query);
        wait_drawn(s, pictures(s.output));
    }
    std::string while_stopped = "none";
    if (ready && end == "suspend" && !s.exited) {
        while_stopped = suspend(s, before);
        s.options.end = "key:q";
    }
    pump(s, milliseconds(0));
    const bool waited = !s.exited;
    if (!s.exited && end != "none" && !end_wait(s, before)) std::perror("in_terminal: ending the wait");

    const auto deadline = Clock::now() + kDrawLimit;
    while (!s.exited && Clock::now() < deadline) pump(s, milliseconds(50));
    const bool hung = !s.exited;
    if (hung) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &s.wait_status, 0);
    }
    // What it wrote last, and all it said on standard error.
    s.reading = true;
    while (s.master >= 0 || s.err_pipe >= 0 || s.out_pipe >= 0) {
        const size_t had = s.output.size() + s.err.size() + s.out.size();
        pump(s, milliseconds(20));
        if (s.output.size() + s.err.size() + s.out.size() == had) break;
    }

    std::string settings = "unknown";
    int leftover = -1;
    termios after;
    if (s.master >= 0 && tcgetattr(s.slave, &after) == 0) {
        settings = same_settings(before, after) ? "kept" : "changed";
        // Input the program left unread, line or not, as the shell would get it.
        after.c_lflag &= ~tcflag_t(ICANON);
        tcsetattr(s.slave, TCSANOW, &after);
        ioctl(s.slave, FIONREAD, &leftover);
    }
    const bool entered = s.output.find("\x1b[?1049h") != std::string::npos;
    const size_t left = s.output.rfind("\x1b[?1049l");
    const size_t erased = last_picture(s.output);
    const bool restored = left != std::string::npos && (erased == std::string::npos || left > erased) &&
                          s.output.find("\x1b[?25h", s.output.rfind("\x1b[?25l") + 1) != std::string::npos;
    const char* screen = !entered ? "untouched" : restored ? "restored" : "left";
    const size_t clear = left == std::string::npos ? std::string::npos : s.output.rfind(kEraseDisplay, left);
    const bool cleared = clear != std::string::npos && (erased == std::string::npos || clear > erased);
    std::string mode;
    const std::string size = picture(s.output, mode);
    const std::string symbol_colours = mode == "symbols" ? colours(s.output.substr(erased)) : "none";
    size_t high_bytes = 0;
    for (char c : s.output) high_bytes += (unsigned char)c > 0x7f;
    const bool not_initialized = (s.output + s.out).find("Graphics not initialized") != std::string::npos;

    std::string status;
    if (hung) status = "hung";
    else if (WIFEXITED(s.wait_status))
        status = std::to_string(WEXITSTATUS(s.wait_status));
    else
        status = "signal" + std::to_string(WTERMSIG(s.wait_status));
    // From the start to the last byte of the first picture, and to the end.
    auto since_start = [&](Clock::time_point t) {
        return t == Clock::time_point() ? -1.0 : std::chrono::duration<double, std::milli>(t - s.start).count();
    };
    std::string message = s.err.substr(0, s.err.find('\n'));
    std::printf(
        "status=%s waited=%s mode=%s picture=%s pictures=%d bytes=%zu drawn_ms=%.1f ended_ms=%.1f "
        "settings=%s screen=%s leftover=%d while_stopped=%s not_initialized=%s sixel_queries=%d "
        "stray_terminators=%d stalled_writes=%ld colours=%s cleared=%s high_bytes=%zu kitty_queries=%d batches=%d "
        "message=%s\n",
        status.c_str(), waited ? "yes" : "no", mode.c_str(), size.c_str(), pictures(s.output), s.output.size(),
        since_start(s.first_drawn), since_start(hung ? Clock::time_point() : s.ended), settings.c_str(), screen,
        leftover, while_stopped.c_str(), not_initialized ? "yes" : "no", count(s.output, "\x1b[?2;1S"),
        stray_terminators(s.output), stalled_writes, symbol_colours.c_str(), cleared ? "yes" : "no", high_bytes,
        count(s.output, "\x1b_Gi=31"), count(s.output, "\x1b[c"), message.c_str());
    return status == "0" && settings == "kept" && std::strcmp(screen, "left") != 0 ? 0 : 1;
}
