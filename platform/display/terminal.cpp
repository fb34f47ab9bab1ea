// The terminal display. Kitty graphics carry the picture as a PNG (the
// project's writer), sixel as its sixteen colours, encoded here; symbols
// are libchafa's. Which of
// them the terminal takes, and its size in pixels, are asked of the
// terminal itself: chafa's detection goes by environment variables only,
// which say nothing of sixel in xterm.
//
// What it changes it gives back on every way out: the terminal's settings,
// the alternate screen (so the shell's scroll-back stays as it was) and the
// hidden cursor. A close, an exit without one, and a signal that ends the
// program all restore them; the signal path is async-signal-safe.
#include "platform/display/terminal.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/keys.h"
#include "platform/display/png_file.h"
#include "platform/display/terminal_input.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using display::kColours;
using display::kHeight;
using display::kWidth;
using terminal::Mode;
using terminal_input::Kind;

struct Size {
    int width, height;
};

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// Terminals answer within a millisecond, over SSH within a round trip; one
// that answers nothing costs this once.
constexpr int kAnswerTimeoutMs = 1000;
// Answers still on their way at the end would reach the shell as typed text.
constexpr int kLateAnswerMs = 200;
// A key's sequence arrives in one piece; an ESC followed by nothing within
// this is the Escape key.
constexpr int kSequenceGapMs = 50;
// While the program draws, the picture is shown again at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// Kitty takes an image in chunks of at most this many base64 bytes.
constexpr size_t kKittyChunk = 4096;
// Sizes a terminal claims beyond this are not believed; the picture grows
// at most this many times, its bytes growing with the square.
constexpr int kLargestPixels = 16384;
constexpr int kLargestScale = 8;
// The largest sixel image where the terminal tells none: xterm's default,
// and xterm tells none. A larger image it shows not at all.
constexpr Size kSixelLimit = {1000, 1000};
// A cell's size where the terminal tells none but a pixel mode is forced.
constexpr int kGuessedCellWidth = 8;
constexpr int kGuessedCellHeight = 16;

// The alternate screen, with the cursor hidden.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
// Asks whether kitty graphics work (an answer only from terminals that
// have them).
constexpr char kKittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// The cell size and the text area in pixels, the largest sixel image, and
// last the device attributes, which every terminal answers, and in order.
constexpr char kQueries[] = "\x1b[16t\x1b[14t\x1b[?2;1S\x1b[c";
constexpr char kKittyDelete[] = "\x1b_Ga=d,d=A,q=2\x1b\\";
constexpr char kClear[] = "\x1b[H\x1b[2J";
// String terminator first: it ends a sixel or kitty string that a signal
// cut off.
constexpr char kStringEnd[] = "\x1b\\";
constexpr char kLeave[] = "\x1b[?25h\x1b[?1049l";

// Sizes in pixels, 0 where the terminal told none.
struct Answers {
    bool kitty = false;
    bool attributes = false;  // the last answer: all are in
    bool sixel = false;
    Size cell = {0, 0};
    Size area = {0, 0};
    Size sixel_limit = {0, 0};  // the largest sixel image
};

// Where the picture may go: cells, and pixels, 0 where unknown.
struct Room {
    int columns, rows, width, height;
};

const char* program = "";
Mode mode = Mode::symbols;
Answers answers;
bool gone = false;  // the terminal hung up or failed
ChafaTermInfo* term_info = nullptr;

// The last picture presented, and whether it is on the terminal.
std::vector<uint8_t> frame;
Rgb frame_palette[kColours];
bool have_frame = false;
bool frame_drawn = false;
Clock::time_point last_drawn;

// What the terminal sent and is not yet taken in.
unsigned char input[1024];
size_t input_length = 0;

// Shared with the signal handlers.
termios saved_settings;
termios keys_settings;
char leave[64];
size_t leave_length = 0;
volatile sig_atomic_t terminal_changed = 0;
volatile sig_atomic_t end_signal = 0;
volatile sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};

void on_end_signal(int signal);
void on_fatal_signal(int signal);
void on_resize(int signal);
void on_stop(int signal);

struct Handled {
    int signal;
    void (*handler)(int);
    struct sigaction previous;
    bool installed;
};

// Signals from outside end the wait; a second one ends the program at once.
// A fault, or a signal that would kill it, first gives the terminal back,
// and so does a stop, for the while.
Handled handled[] = {
    {SIGINT, on_end_signal, {}, false},    {SIGTERM, on_end_signal, {}, false},
    {SIGHUP, on_end_signal, {}, false},    {SIGWINCH, on_resize, {}, false},
    {SIGTSTP, on_stop, {}, false},
    {SIGQUIT, on_fatal_signal, {}, false}, {SIGABRT, on_fatal_signal, {}, false},
    {SIGSEGV, on_fatal_signal, {}, false}, {SIGBUS, on_fatal_signal, {}, false},
    {SIGFPE, on_fatal_signal, {}, false},  {SIGILL, on_fatal_signal, {}, false},
};

// Async-signal-safe from here to the handlers.
void write_fully(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// The settings first: writing may block on a terminal that reads nothing.
void restore_terminal() {
    if (!terminal_changed) return;
    terminal_changed = 0;
    tcsetattr(kIn, TCSANOW, &saved_settings);
    write_fully(kOut, leave, leave_length);
}

void wake() {
    const char byte = 0;
    if (write(wake_pipe[1], &byte, 1) < 0) {
        // Full: a wake-up is waiting already.
    }
}

// Dies of the signal as it would have without us.
void die_of(int signal) {
    for (const Handled& h : handled)
        if (h.signal == signal && h.installed) sigaction(signal, &h.previous, nullptr);
    raise(signal);
}

void on_end_signal(int signal) {
    const int saved_errno = errno;
    if (end_signal) {
        restore_terminal();
        die_of(signal);
    } else {
        end_signal = signal;
        wake();
    }
    errno = saved_errno;
}

void on_fatal_signal(int signal) {
    restore_terminal();
    die_of(signal);
}

void on_resize(int) {
    const int saved_errno = errno;
    resized = 1;
    wake();
    errno = saved_errno;
}

// Stopped (Ctrl-Z here is a key, so by a signal from outside), the program
// gives the terminal back until it is continued, then takes it again and
// draws anew.
void on_stop(int signal) {
    const int saved_errno = errno;
    const bool had_terminal = terminal_changed;
    restore_terminal();
    struct sigaction stop = {}, ours = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, &ours);
    raise(signal);
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, signal);
    // Stops here, until continued.
    sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
    sigaction(signal, &ours, nullptr);
    if (had_terminal) {
        terminal_changed = 1;
        tcsetattr(kIn, TCSANOW, &keys_settings);
        write_fully(kOut, kEnter, sizeof kEnter - 1);
        resized = 1;
        wake();
    }
    errno = saved_errno;
}

// End of the async-signal-safe part.

void install_handlers() {
    for (Handled& h : handled) {
        struct sigaction action = {}, previous = {};
        sigaction(h.signal, nullptr, &previous);
        // Left ignored where the program was started so (nohup, &).
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
        action.sa_handler = h.handler;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a write to a terminal that reads nothing returns.
        action.sa_flags = 0;
        h.installed = sigaction(h.signal, &action, &h.previous) == 0;
    }
}

void restore_handlers() {
    for (Handled& h : handled) {
        if (h.installed) sigaction(h.signal, &h.previous, nullptr);
        h.installed = false;
    }
}

void lost(const char* why) {
    if (gone) return;
    gone = true;
    std::fprintf(stderr, "%s: the terminal is gone (%s)\n", program, why);
}

// Writes all the bytes, in as few writes as the terminal takes them; stops
// when a signal ends the wait, or the terminal is gone.
void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !gone) {
        const ssize_t n = write(kOut, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            if (end_signal) return;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd ready[2] = {{kOut, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
            poll(ready, 2, -1);
            if (end_signal) return;
        } else {
            lost(n < 0 ? std::strerror(errno) : "it takes no bytes");
        }
    }
}

void take(const terminal_input::Event& e) {
    switch (e.kind) {
    case Kind::key:
        keys::note({false, false, e.character});
        break;
    case Kind::kitty_graphics:
        answers.kitty = answers.kitty || e.offered;
        break;
    case Kind::device_attributes:
        answers.attributes = true;
        answers.sixel = e.offered;
        break;
    case Kind::cell_size:
        answers.cell = {e.width, e.height};
        break;
    case Kind::text_area_size:
        answers.area = {e.width, e.height};
        break;
    case Kind::graphics_size:
        answers.sixel_limit = {e.width, e.height};
        break;
    case Kind::incomplete:
    case Kind::other:
        break;
    }
}

void handle_input(bool more_may_come) {
    size_t at = 0;
    while (at < input_length) {
        const terminal_input::Event e = terminal_input::next(input + at, input_length - at, more_may_come);
        if (e.kind == Kind::incomplete) break;
        take(e);
        at += e.length;
    }
    std::memmove(input, input + at, input_length - at);
    input_length -= at;
    // Nothing the terminal sends is this long: it is dropped.
    if (input_length == sizeof input) input_length = 0;
}

// Waits up to timeout_ms (-1: for ever) for a byte from the terminal, or a
// signal, and keeps it; true when it came. One byte at a time, so that
// what is typed after the key that ends the wait is left for the shell.
bool read_byte(int timeout_ms) {
    pollfd ready[2] = {{kIn, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (poll(ready, 2, timeout_ms) <= 0) return false;
    if (ready[1].revents & POLLIN) {
        char sink[64];
        while (read(wake_pipe[0], sink, sizeof sink) > 0) {
        }
    }
    const short events = ready[0].revents;
    if (!(events & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return false;
    const ssize_t n = read(kIn, input + input_length, 1);
    if (n > 0) {
        input_length += size_t(n);
        return true;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN)
        lost(std::strerror(errno));
    else if (n == 0 && (events & (POLLHUP | POLLERR | POLLNVAL)))
        lost("hung up");
    return false;
}

// Takes in a byte the terminal sends within timeout_ms, and the rest of
// the key's sequence it begins, so that none of that reaches the shell.
void take_input(int timeout_ms) {
    read_byte(timeout_ms);
    handle_input(true);
    while (input_length > 0 && !gone && !end_signal) handle_input(read_byte(kSequenceGapMs));
}

// Reads answers until the last has come or the time is up. Keys typed
// meanwhile count.
void read_answers(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!answers.attributes && !gone && !end_signal) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        read_byte(int(left) + 1);
        handle_input(true);
    }
}

int believed(long pixels) { return int(std::clamp(pixels, 0L, long(kLargestPixels))); }

Room room() {
    winsize size = {};
    ioctl(kOut, TIOCGWINSZ, &size);
    Room r = {size.ws_col ? size.ws_col : 80, size.ws_row ? size.ws_row : 24, 0, 0};
    if (size.ws_xpixel && size.ws_ypixel) {
        r.width = believed(size.ws_xpixel);
        r.height = believed(size.ws_ypixel);
    } else if (answers.cell.width && answers.cell.height) {
        r.width = believed(long(r.columns) * answers.cell.width);
        r.height = believed(long(r.rows) * answers.cell.height);
    }
    return r;
}

// The picture in pixels: the largest whole scale that fits, or, where the
// room is smaller than the picture, the largest size of its shape. The
// last row of cells stays free for the cursor, so that nothing scrolls.
Size pixel_fit(Room r) {
    if (!r.width) {
        r.width = r.columns * kGuessedCellWidth;
        r.height = r.rows * kGuessedCellHeight;
    }
    int width = r.width;
    int height = r.height - r.height / r.rows;
    if (mode == Mode::sixel) {
        const bool told = answers.sixel_limit.width && answers.sixel_limit.height;
        width = std::min(width, told ? answers.sixel_limit.width : kSixelLimit.width);
        height = std::min(height, told ? answers.sixel_limit.height : kSixelLimit.height);
    }
    if (width >= kWidth && height >= kHeight) {
        const int scale = std::min({width / kWidth, height / kHeight, kLargestScale});
        return {kWidth * scale, kHeight * scale};
    }
    if (long(width) * kHeight <= long(height) * kWidth) return {width, int(long(width) * kHeight / kWidth)};
    return {int(long(height) * kWidth / kHeight), height};
}

// The frame at another size, nearest pixel.
std::vector<uint8_t> scaled(Size size) {
    std::vector<int> column(size_t(size.width));
    for (int x = 0; x < size.width; ++x) column[size_t(x)] = int(long(x) * kWidth / size.width);
    std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height));
    uint8_t* out = pixels.data();
    for (int y = 0; y < size.height; ++y) {
        const uint8_t* row = frame.data() + size_t(long(y) * kHeight / size.height) * kWidth;
        for (int x = 0; x < size.width; ++x) *out++ = row[column[size_t(x)]] & (kColours - 1);
    }
    return pixels;
}

std::vector<uint8_t> rgba(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out(pixels.size() * 4);
    uint8_t* p = out.data();
    for (uint8_t index : pixels) {
        const Rgb& c = frame_palette[index & (kColours - 1)];
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
        *p++ = 0xff;
    }
    return out;
}

void append_kitty(std::string& out, Size size) {
    const std::vector<uint8_t> pixels = scaled(size);
    char* png = nullptr;
    size_t png_size = 0;
    FILE* stream = open_memstream(&png, &png_size);
    if (!stream) return;
    bool written = png_file::write(stream, pixels.data(), size.width, size.height, frame_palette, kColours);
    written = std::fclose(stream) == 0 && written;
    if (written) {
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png), png_size);
        const size_t length = std::strlen(text);
        // C=1: the cursor stays, so the picture never scrolls.
        for (size_t at = 0; at < length; at += kKittyChunk) {
            out += at == 0 ? "\x1b_Ga=T,f=100,C=1,q=2," : "\x1b_G";
            out += at + kKittyChunk >= length ? "m=0;" : "m=1;";
            out.append(text + at, std::min(kKittyChunk, length - at));
            out += kStringEnd;
        }
        g_free(text);
    }
    std::free(png);
}

// The picture as the pixels say: no dithering, no preprocessing.
void append_chafa(std::string& out, ChafaCanvasConfig* config, const std::vector<uint8_t>& pixels, int width,
                  int height) {
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.data(), width, height, width * 4);
    GString* text = chafa_canvas_print(canvas, term_info);
    out.append(text->str, text->len);
    g_string_free(text, TRUE);
    chafa_canvas_unref(canvas);
}

void append_run(std::string& out, char sixel, int length) {
    if (length > 3) {
        out += '!' + std::to_string(length) + sixel;
    } else {
        out.append(size_t(length), sixel);
    }
}

// One colour register for each colour the picture uses (16 at most, as on
// a VT340), set in sixel's percent steps; each band of six rows is drawn
// colour by colour.
void append_sixel(std::string& out, Size size) {
    const std::vector<uint8_t> pixels = scaled(size);
    const int width = size.width, height = size.height;
    bool used[kColours] = {};
    for (uint8_t index : pixels) used[index] = true;
    out += "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
    auto percent = [](uint8_t value) { return std::to_string((value * 100 + 127) / 255); };
    for (int c = 0; c < kColours; ++c)
        if (used[c])
            out += "#" + std::to_string(c) + ";2;" + percent(frame_palette[c].r) + ";" + percent(frame_palette[c].g) +
                   ";" + percent(frame_palette[c].b);
    // Each colour's sixels across the band: bit k for row k.
    std::vector<uint8_t> bits(size_t(kColours) * size_t(width));
    for (int top = 0; top < height; top += 6) {
        std::fill(bits.begin(), bits.end(), 0);
        int count[kColours] = {};
        const int rows = std::min(6, height - top);
        for (int k = 0; k < rows; ++k) {
            const uint8_t* row = pixels.data() + size_t(top + k) * size_t(width);
            for (int x = 0; x < width; ++x) {
                bits[size_t(row[x]) * size_t(width) + size_t(x)] |= uint8_t(1 << k);
                ++count[row[x]];
            }
        }
        // The band's commonest colour is painted all across first, and the
        // others over it: its own pattern would be all of theirs.
        const int common = int(std::max_element(count, count + kColours) - count);
        if (top > 0) out += '-';
        out += '#' + std::to_string(common);
        append_run(out, char('?' + (1 << rows) - 1), width);
        for (int c = 0; c < kColours; ++c) {
            if (!count[c] || c == common) continue;
            out += "$#" + std::to_string(c);
            const uint8_t* column = bits.data() + size_t(c) * size_t(width);
            // Columns without the colour at the end are left out.
            int end = width;
            while (end > 0 && column[end - 1] == 0) --end;
            for (int x = 0; x < end;) {
                int run = 1;
                while (x + run < end && column[x + run] == column[x]) ++run;
                append_run(out, char('?' + column[x]), run);
                x += run;
            }
        }
    }
    out += kStringEnd;
}

// The symbols fill the room but its last row, in the picture's shape; each
// row is placed where it goes rather than after a newline.
void append_symbols(std::string& out, const Room& r) {
    int columns = r.columns, rows = r.rows - 1;
    const float cell_shape =
        r.width && r.height ? float(r.width) / r.columns / (float(r.height) / r.rows) : 0.5f;
    chafa_calc_canvas_geometry(kWidth, kHeight, &columns, &rows, cell_shape, TRUE, FALSE);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_geometry(config, columns, rows);
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    // Blocks and box-drawing lines, which most fonts have, one cell wide.
    chafa_symbol_map_add_by_tags(
        symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(symbols, CHAFA_SYMBOL_TAG_WIDE);
    chafa_canvas_config_set_symbol_map(config, symbols);
    // Thin lines are what the pictures are made of: worth the closer search.
    chafa_canvas_config_set_work_factor(config, 1.0f);
    std::string text;
    append_chafa(text, config, rgba(frame), kWidth, kHeight);
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_unref(config);
    int row = 1;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        out += "\x1b[" + std::to_string(row++) + "H";
        out.append(text, begin, end - begin);
        begin = end + 1;
    }
}

void draw() {
    frame_drawn = true;
    last_drawn = Clock::now();
    const Room r = room();
    std::string out = kClear;
    if (mode == Mode::kitty) out += kKittyDelete;
    const Size size = mode == Mode::symbols ? Size{r.columns, r.rows - 1} : pixel_fit(r);
    if (size.width < 1 || size.height < 1)
        out += "The terminal is too small for the picture.";
    else if (mode == Mode::kitty)
        append_kitty(out, size);
    else if (mode == Mode::sixel)
        append_sixel(out, size);
    else
        append_symbols(out, r);
    send(out);
}

bool refuse(const char* why, const char* what = "") {
    std::fprintf(stderr, "%s: %s%s\n", program, why, what);
    return false;
}

Mode best_mode() {
    if (answers.kitty) return Mode::kitty;
    if (answers.sixel && room().width) return Mode::sixel;
    return Mode::symbols;
}

ChafaTermInfo* chafa_term_info() {
    ChafaTermDb* db = chafa_term_db_get_default();
    ChafaTermInfo* info = chafa_term_db_detect(db, environ);
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(info, fallback);
    chafa_term_info_unref(fallback);
    return info;
}

void release() {
    restore_terminal();
    restore_handlers();
    for (int& end : wake_pipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
    if (term_info) chafa_term_info_unref(term_info);
    term_info = nullptr;
    frame = std::vector<uint8_t>();
}

}  // namespace

namespace terminal {

bool open(const char* title, Mode asked) {
    program = title;
    keys::reset();
    if (!isatty(kIn) || !isatty(kOut))
        return refuse("no terminal to draw in: standard ", isatty(kIn) ? "output is not one" : "input is not one");
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return refuse("TERM=dumb: this terminal shows no pictures");
    if (tcgetpgrp(kIn) != getpgrp())
        return refuse("only the terminal's foreground job can draw in it; start the program in the foreground");
    if (tcgetattr(kIn, &saved_settings) != 0)
        return refuse("the terminal's settings can't be read: ", std::strerror(errno));
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return refuse("no pipe: ", std::strerror(errno));

    // tmux turns the kitty query into its window's title.
    const char* tmux = std::getenv("TMUX");
    const bool in_tmux = tmux && *tmux;
    const bool ask_kitty = asked == Mode::best && !in_tmux;
    std::string goodbye = std::string(kStringEnd) + (in_tmux ? "" : kKittyDelete) + kLeave;
    leave_length = std::min(goodbye.size(), sizeof leave);
    std::memcpy(leave, goodbye.data(), leave_length);

    answers = Answers();
    gone = false;
    end_signal = resized = 0;
    input_length = 0;
    have_frame = frame_drawn = false;
    last_drawn = Clock::time_point();
    frame.assign(size_t(kWidth) * kHeight, 0);
    static const bool restores_at_exit = std::atexit(restore_terminal) == 0;
    (void)restores_at_exit;
    install_handlers();

    // Keys as they are typed, unechoed, Ctrl-C and Enter among them; set
    // at once, so that a key typed before the picture came still counts.
    keys_settings = saved_settings;
    keys_settings.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    keys_settings.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    keys_settings.c_cc[VMIN] = 0;
    keys_settings.c_cc[VTIME] = 0;
    terminal_changed = 1;
    if (tcsetattr(kIn, TCSANOW, &keys_settings) != 0) {
        const int error = errno;
        release();
        return refuse("the terminal's settings can't be set: ", std::strerror(error));
    }
    // What the program wrote before stays on the shell's screen.
    std::fflush(stdout);
    send(std::string(kEnter) + (ask_kitty ? kKittyQuery : "") + kQueries);
    read_answers(kAnswerTimeoutMs);
    // Cells stay the same size when the window is resized; the text area
    // doesn't.
    const Room r = room();
    if (!answers.cell.width && answers.area.width && answers.area.height)
        answers.cell = {answers.area.width / r.columns, answers.area.height / r.rows};
    mode = asked == Mode::best ? best_mode() : asked;
    term_info = chafa_term_info();
    return true;
}

void present(const uint8_t* pixels, const Rgb* palette) {
    const size_t bytes = size_t(kWidth) * kHeight;
    if (!have_frame || std::memcmp(frame.data(), pixels, bytes) != 0 ||
        std::memcmp(frame_palette, palette, sizeof frame_palette) != 0) {
        std::memcpy(frame.data(), pixels, bytes);
        std::memcpy(frame_palette, palette, sizeof frame_palette);
        have_frame = true;
        frame_drawn = false;
    }
    take_input(0);
    if (!frame_drawn && !gone && !end_signal && Clock::now() - last_drawn >= kRedrawInterval) draw();
}

int wait_key() {
    while (!keys::pressed() && !end_signal && !gone) {
        if (resized || (have_frame && !frame_drawn)) {
            resized = 0;
            if (have_frame) draw();
            continue;
        }
        take_input(-1);
    }
    end_signal = 0;
    return keys::take();
}

void close() {
    if (!gone) read_answers(kLateAnswerMs);
    release();
}

}  // namespace terminal
