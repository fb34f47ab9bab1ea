// The terminal display. Kitty graphics and sixel are drawn by the encoders
// of terminal_images.h, symbols by symbols.h. Which of them the terminal
// takes, its colours and its size in pixels are asked of the terminal
// itself (terminal_caps.h): environment variables say nothing of sixel in
// xterm.
//
// What it changes it gives back on every way out: the terminal's settings,
// the alternate screen (so the shell's scroll-back stays as it was) and the
// hidden cursor. The picture is cleared before the alternate screen is
// left, so that a terminal without one (GNU screen as it starts, the Linux
// console) is left blank, not with the picture; the Linux console's own
// text is written back where the program may read it. A close, an exit
// without one, and a signal that ends the program all restore them
// (ending.h); the signal path is async-signal-safe and never blocks. Every
// write goes to a non-blocking descriptor and waits in the bounded wait
// beside the ending signals' wake descriptor, so a terminal that stops
// reading (a stalled link) holds nothing up.
#include "platform/display/terminal.h"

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
#include <new>
#include <string>
#include <vector>

#include "platform/display/bounded.h"
#include "platform/display/ending.h"
#include "platform/display/fit.h"
#include "platform/display/keys.h"
#include "platform/display/raw_terminal.h"
#include "platform/display/symbols.h"
#include "platform/display/terminal_caps.h"
#include "platform/display/terminal_images.h"
#include "platform/display/terminal_input.h"
#include "platform/display/vt_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using display::kColours;
using display::kHeight;
using display::kWidth;
using terminal::Mode;
using terminal_caps::Answers;
using terminal_caps::Size;
using terminal_input::Kind;

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// Terminals answer within a millisecond, over SSH within a round trip; one
// that sends nothing for this long is taken to answer no more, so one that
// answers nothing costs this once.
constexpr int kAnswerGapMs = 1000;
// Answers that trickle in over a slow link are waited for, and are told
// from keys, this long after they were asked for.
constexpr int kAnswerLimitMs = bounded::kLimitMs;
// A key's sequence arrives in one piece; an ESC followed by nothing within
// this is the Escape key.
constexpr int kSequenceGapMs = 50;
// While the program draws, the picture is shown again at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// Sizes a terminal claims beyond this are not believed; the picture grows
// at most this many times, its bytes growing with the square.
constexpr int kLargestPixels = 16384;
constexpr int kLargestScale = 8;
// The largest sixel image where the terminal tells none: xterm's default,
// and xterm tells none. A larger image it shows not at all.
constexpr Size kSixelLimit = {1000, 1000};
// A cell's size where the terminal tells none but a pixel mode is forced:
// no larger than xterm's default font's, so that a sixel picture sized by
// the guess reaches the last row in no common terminal.
constexpr int kGuessedCellWidth = 6;
constexpr int kGuessedCellHeight = 12;

// The alternate screen, with the cursor hidden.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kKittyDelete[] = "\x1b_Ga=d,d=A,q=2\x1b\\";
constexpr char kClear[] = "\x1b[H\x1b[2J";
// Ends a sixel or kitty string that a signal cut off.
constexpr char kStringEnd[] = "\x1b\\";
// The picture cleared in the terminal's own colours, the cursor home and
// shown, the alternate screen left.
constexpr char kLeave[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";

// Where the picture may go: cells, and pixels, 0 where unknown.
struct Room {
    int columns, rows, width, height;
};

const char* program = "";
Mode mode = Mode::symbols;
Answers answers;
bool gone = false;  // the terminal hung up or failed
// How symbols are drawn, as the terminal shows them.
symbols::Style style = {symbols::Colours::direct, symbols::Glyphs::unicode, nullptr, 0};
std::vector<uint32_t> console_glyphs;

// The last picture presented, and whether it is on the terminal.
std::vector<uint8_t> frame;
Rgb frame_palette[kColours];
bool have_frame = false;
bool frame_drawn = false;
// A picture was drawn whole on the terminal, at some size.
bool picture_shown = false;
Clock::time_point last_drawn;

// What the terminal sent and is not yet taken in. A sequence that fills it
// (a flood of garbage) is skipped to its end.
unsigned char input[1024];
size_t input_length = 0;
enum class Skipping { nothing, sequence, string };
Skipping skipping = Skipping::nothing;
bool skipping_private = false;  // a private sequence: an answer
bool skipped_escape = false;    // the string's last byte was ESC

// Shared with the signal handlers.
termios saved_settings;
termios keys_settings;
// Where the picture is written: a descriptor of our own, non-blocking; or,
// where the terminal can't be opened again (it belongs to another user),
// standard output, made non-blocking for the while (its flags as they were
// are kept).
int out = -1;
int out_flags = -1;
char leave[64];
static_assert(sizeof kKittyDelete + sizeof kLeave <= sizeof leave, "the leaving bytes fit");
size_t leave_length = 0;
volatile sig_atomic_t terminal_changed = 0;
volatile sig_atomic_t string_open = 0;  // a sixel or kitty string is being written
// The Linux console's text, which no alternate screen keeps.
vt_text::Saved console_text;
bool redraw_due = false;  // resized, or continued: the picture drawn anew

// Async-signal-safe from here to the handlers.

// Best effort, never blocking: what the terminal won't take now is lost.
void write_now(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(out, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// The settings first: they never wait on the terminal's reading.
void give_back() {
    if (!terminal_changed) return;
    terminal_changed = 0;
    tcsetattr(kIn, TCSANOW, &saved_settings);
    if (string_open) write_now(kStringEnd, sizeof kStringEnd - 1);
    write_now(leave, leave_length);
    vt_text::restore(console_text);
    if (out_flags >= 0) fcntl(kOut, F_SETFL, out_flags);
}

// End of the async-signal-safe part.

// Stopped from outside (Ctrl-Z here is a key), the program gave the
// terminal back (ending.h); continued, it takes it again.
void take_again() {
    if (terminal_changed) return;
    terminal_changed = 1;
    if (out_flags >= 0) fcntl(kOut, F_SETFL, out_flags | O_NONBLOCK);
    tcsetattr(kIn, TCSANOW, &keys_settings);
    write_now(kEnter, sizeof kEnter - 1);
}

// The signals the display watches: a resize, and a continue after a stop,
// from outside or after the terminal was given back, each draw anew.
void take_noted() {
    if (ending::noted(SIGTSTP)) {
        take_again();
        redraw_due = true;
    }
    if (ending::noted(SIGWINCH) || ending::noted(SIGCONT)) redraw_due = true;
}

void lost(const char* why) {
    if (gone) return;
    gone = true;
    std::fprintf(stderr, "%s: the terminal is gone (%s)\n", program, why);
}

void lost_by(int error) { lost(error == EIO ? "it hung up" : std::strerror(error)); }

// Until the terminal takes more bytes; false on an ending signal, the
// deadline, or a failure. (A terminal that hung up is ready: the write then
// says so.)
bool wait_writable(const bounded::Deadline* deadline) {
    switch (bounded::wait(out, POLLOUT, deadline)) {
    case bounded::Woken::ready: return true;
    case bounded::Woken::failed: lost_by(errno); return false;
    default: return false;
    }
}

// Writes all the bytes as fast as the terminal takes them; false when an
// ending signal stopped it, the deadline passed or the terminal is gone.
// Once the program is ending (closing), only the deadline stops it.
bool send(const char* bytes, size_t size, const bounded::Deadline* deadline = nullptr, bool closing = false) {
    while (size > 0 && !gone) {
        if (!closing && ending::requested()) return false;
        // Continued after a stop in the middle: the rest goes where the
        // picture is, and the picture is drawn again.
        if (!closing) take_noted();
        const ssize_t n = write(out, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_writable(deadline)) return false;
        } else if (n < 0 && errno != EINTR) {
            lost_by(errno);
        } else if (n == 0) {
            lost("it takes no bytes");
        }
    }
    return size == 0;
}

bool send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }

void take(const terminal_input::Event& e) {
    if (e.kind == Kind::key) keys::note({false, false, e.character});
    else
        terminal_caps::take(answers, e);
}

// Answers asked for and not yet come, within the time they are waited for.
bool answers_due() { return answers.come < answers.asked && Clock::now() < answers.until; }

// Skips the bytes of a sequence too long to keep, up to its end; the
// number of bytes it took.
size_t skip(const unsigned char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        bool end;
        if (skipping == Skipping::sequence) {
            end = c >= 0x40 && c <= 0x7e;
            if (end && skipping_private && c == 'c') take(terminal_input::Event{Kind::device_attributes, 0});
        } else {
            end = c == 0x07 || (skipped_escape && c == '\\');
            skipped_escape = c == 0x1b;
        }
        if (end) {
            skipping = Skipping::nothing;
            return i + 1;
        }
    }
    return length;
}

// Takes in the events the input holds. While answers are due, a sequence
// that stops short may be an answer still on its way, never a key.
void handle_input(bool more_may_come) {
    more_may_come = more_may_come || answers_due();
    size_t at = 0;
    while (at < input_length) {
        if (skipping != Skipping::nothing) {
            at += skip(input + at, input_length - at);
            continue;
        }
        const terminal_input::Event e = terminal_input::next(input + at, input_length - at, more_may_come);
        if (e.kind == Kind::incomplete) break;
        take(e);
        at += e.length;
    }
    std::memmove(input, input + at, input_length - at);
    input_length -= at;
    // No answer and no key is this long: the rest of it is skipped.
    if (input_length == sizeof input) {
        skipping = input[1] == '[' ? Skipping::sequence : Skipping::string;
        skipping_private = input[1] == '[' && input[2] >= 0x3c && input[2] <= 0x3f;
        skipped_escape = false;
        input_length = 0;
    }
}

// Milliseconds from now to t, rounded up; 0 once passed.
int ms_until(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, kAnswerLimitMs));
}

// Waits up to timeout_ms (-1: for ever) for a byte from the terminal, an
// ending signal or a resize, and keeps the byte; true when it came. One
// byte at a time, so that what is typed after the key that ends the wait
// is left for the shell.
bool read_byte(int timeout_ms) {
    const bounded::Deadline until(std::max(timeout_ms, 0));
    for (;;) {
        take_noted();
        if (ending::requested() || redraw_due || gone) return false;
        bounded::Watch terminal = {kIn, POLLIN, 0};
        const bounded::Woken woken = bounded::wait(&terminal, 1, timeout_ms < 0 ? nullptr : &until);
        if (woken == bounded::Woken::failed && errno != EINTR) lost_by(errno);
        if (woken != bounded::Woken::ready) return false;
        const short events = terminal.revents;
        if (!(events & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        const ssize_t got = read(kIn, input + input_length, 1);
        if (got > 0) {
            input_length += size_t(got);
            return true;
        }
        if (got < 0 && errno != EINTR && errno != EAGAIN) {
            lost_by(errno);
        } else if (got == 0 && (events & (POLLHUP | POLLERR | POLLNVAL))) {
            lost("it hung up");
        }
        if (gone) return false;
    }
}

// Takes in a byte the terminal sends within timeout_ms, and the rest of
// the key's sequence or answer it begins, so that none of that reaches the
// shell.
void take_input(int timeout_ms) {
    read_byte(timeout_ms);
    handle_input(true);
    while (input_length > 0 && !gone && !ending::requested() && !redraw_due)
        handle_input(read_byte(answers_due() ? ms_until(answers.until) : kSequenceGapMs));
}

// Reads answers until all have come, none came for a while, or their time
// is up. Keys typed meanwhile count.
void read_answers() {
    while (answers_due() && !gone && !ending::requested()) {
        if (!read_byte(std::min(kAnswerGapMs, ms_until(answers.until)))) break;
        handle_input(true);
    }
    // What stops short now is what it looks like: a key, or no answer.
    if (!answers_due()) handle_input(false);
}

void ask(const std::string& queries) {
    ++answers.asked;
    answers.until = Clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    if (send(queries)) read_answers();
}

int believed(long pixels) { return int(std::clamp(pixels, 0L, long(kLargestPixels))); }

// The cells' size: as the terminal tells it (or its text area, shared
// among its cells as it opened), or else the pixels the kernel knows
// shared among them. Rounded down: the pixels may include a border
// (xterm's), and a cell taken too tall makes the picture reach the last
// row.
Room room() {
    winsize size = {};
    ioctl(kOut, TIOCGWINSZ, &size);
    Room r = {size.ws_col ? size.ws_col : 80, size.ws_row ? size.ws_row : 24, 0, 0};
    Size cell = answers.cell;
    if (!cell.width || !cell.height) cell = {size.ws_xpixel / r.columns, size.ws_ypixel / r.rows};
    if (cell.width > 0 && cell.height > 0) {
        r.width = believed(long(r.columns) * cell.width);
        r.height = believed(long(r.rows) * cell.height);
    }
    return r;
}

// The picture in pixels, over all rows but the last, which stays free for
// the cursor, so that nothing scrolls.
Size pixel_fit(Room r) {
    if (!r.width) {
        r.width = r.columns * kGuessedCellWidth;
        r.height = r.rows * kGuessedCellHeight;
    }
    int width = r.width;
    int height = int(long(r.height) * (r.rows - 1) / r.rows);
    if (mode == Mode::sixel) {
        const bool told = answers.sixel_limit.width && answers.sixel_limit.height;
        width = std::min(width, told ? answers.sixel_limit.width : kSixelLimit.width);
        height = std::min(height, told ? answers.sixel_limit.height : kSixelLimit.height);
    }
    const fit::Area a = fit::place(width, height);
    if (a.width >= kWidth && a.width / kWidth > kLargestScale) return {kWidth * kLargestScale, kHeight * kLargestScale};
    return {a.width, a.height};
}

// The symbols fill the room but its last row, in the picture's shape.
void append_symbols(std::string& text, const Room& r) {
    const float cell_shape = r.width && r.height ? float(r.width) / r.columns / (float(r.height) / r.rows) : 0.5f;
    const symbols::Grid grid = symbols::fit(r.columns, r.rows - 1, cell_shape);
    symbols::draw(text, frame.data(), frame_palette, grid, style);
}

void draw_picture() {
    frame_drawn = true;
    last_drawn = Clock::now();
    const Room r = room();
    std::string text = kClear;
    if (mode == Mode::kitty) text += kKittyDelete;
    const Size size = mode == Mode::symbols ? Size{r.columns, r.rows - 1} : pixel_fit(r);
    bool image = false;
    if (size.width < 1 || size.height < 1) {
        text += "The terminal is too small for the picture.";
    } else if (mode == Mode::symbols) {
        append_symbols(text, r);
    } else {
        const std::vector<uint8_t> pixels =
            terminal_images::scaled(frame.data(), size.width, size.height, frame_palette);
        const std::string drawn = mode == Mode::kitty
                                      ? terminal_images::kitty(pixels.data(), size.width, size.height, frame_palette)
                                      : terminal_images::sixel(pixels.data(), size.width, size.height, frame_palette);
        // Only the PNG's memory can fail it.
        if (drawn.empty()) throw std::bad_alloc();
        text += drawn;
        image = true;
    }
    string_open = image;
    if (send(text)) {
        string_open = 0;
        picture_shown = true;
    }
}

// Where memory runs out before any picture was shown, the program ends as
// when the terminal is gone.
void cannot_draw() {
    if (gone) return;
    gone = true;
    std::fprintf(stderr, "%s: not enough memory to draw the picture in the terminal\n", program);
}

// Where memory for a new size runs out, the picture shown stays, as in
// every display (room.h): nothing of the new one was sent, and the next
// size tries again.
void draw() {
    try {
        draw_picture();
    } catch (const std::bad_alloc&) {
        if (!picture_shown) cannot_draw();
    }
}

bool refuse(const char* why, const char* what = "") {
    std::fprintf(stderr, "%s: %s%s\n", program, why, what);
    return false;
}

// How symbols are drawn: in the colours the terminal has, and where the
// locale's characters are not UTF-8, in ASCII; on the Linux console, with
// the glyphs its font has, in its 16 colours.
symbols::Style symbols_style(terminal_caps::Host host, const terminal_caps::Environment& env) {
    symbols::Style s = {terminal_caps::colours(answers, host, env), symbols::Glyphs::unicode, nullptr, 0};
    const bool utf8 = terminal_caps::utf8_locale();
    if (vt_text::console_number(kIn)) {
        console_glyphs = vt_text::glyphs(kIn);
        // Without UTF-8, only ASCII reaches the console as meant; a font
        // that tells nothing has ASCII, as every console font has.
        if (!utf8)
            console_glyphs.erase(std::lower_bound(console_glyphs.begin(), console_glyphs.end(), 0x80u),
                                 console_glyphs.end());
        if (console_glyphs.empty())
            for (uint32_t c = 0x20; c < 0x7f; ++c) console_glyphs.push_back(c);
        s.colours = symbols::Colours::palette16;
        s.glyphs = symbols::Glyphs::linux_console;
        s.console_glyphs = console_glyphs.data();
        s.console_glyph_count = int(console_glyphs.size());
    } else if (!utf8) {
        s.glyphs = symbols::Glyphs::ascii;
    }
    return s;
}

// A descriptor of the terminal's own for the picture, non-blocking.
bool open_output() {
    out_flags = -1;
    out = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (out >= 0 && isatty(out)) return true;
    if (out >= 0) ::close(out);
    char name[256];
    if (ttyname_r(kOut, name, sizeof name) == 0) {
        out = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (out >= 0) return true;
    }
    out = kOut;
    const int flags = fcntl(kOut, F_GETFL);
    if (flags < 0 || fcntl(kOut, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    out_flags = flags;
    return true;
}

void release() {
    give_back();
    vt_text::release(console_text);
    console_glyphs = std::vector<uint32_t>();
    if (out >= 0 && out != kOut) ::close(out);
    out = -1;
    out_flags = -1;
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
    const pid_t foreground = tcgetpgrp(kIn);
    if (foreground < 0)
        return refuse(
            "the terminal is not this program's own (it was started detached from it, as by setsid); "
            "start it from the terminal's shell");
    if (foreground != getpgrp())
        return refuse("only the terminal's foreground job can draw in it; start the program in the foreground");
    if (tcgetattr(kIn, &saved_settings) != 0)
        return refuse("the terminal's settings can't be read: ", std::strerror(errno));
    if (!open_output()) {
        const int error = errno;
        release();
        return refuse("the terminal can't be drawn in: ", std::strerror(error));
    }
    const terminal_caps::Environment env = terminal_caps::environment();
    leave_length = 0;

    answers = Answers();
    gone = false;
    redraw_due = false;
    string_open = 0;
    input_length = 0;
    skipping = Skipping::nothing;
    have_frame = frame_drawn = picture_shown = false;
    last_drawn = Clock::time_point();
    try {
        frame.assign(size_t(kWidth) * kHeight, 0);
    } catch (const std::bad_alloc&) {
        release();
        return refuse("not enough memory to draw in the terminal");
    }
    static const bool restores_at_exit = std::atexit(give_back) == 0;
    (void)restores_at_exit;
    if (!ending::start(give_back)) {
        const int error = errno;
        release();
        return refuse("the terminal can't be drawn in: ", std::strerror(error));
    }
    for (int signal : {SIGWINCH, SIGTSTP, SIGCONT}) ending::watch(signal);

    // The Linux console keeps no screen of the shell's: its text is kept
    // here, where the program may read it, to be written back.
    const int console = vt_text::console_number(kIn);
    if (console && vt_text::console_number(kOut) == console) vt_text::save(console, console_text);
    // Keys as they are typed, set at once, so that a key typed before the
    // picture came still counts.
    keys_settings = raw_terminal::keys(saved_settings, false);
    std::memcpy(leave, kLeave, sizeof kLeave - 1);
    leave_length = sizeof kLeave - 1;
    terminal_changed = 1;
    if (tcsetattr(kIn, TCSANOW, &keys_settings) != 0) {
        const int error = errno;
        release();
        ending::finish();
        return refuse("the terminal's settings can't be set: ", std::strerror(error));
    }
    // What the program wrote before stays on the shell's screen.
    std::fflush(stdout);
    // Where a multiplexer may be in between, its answer comes first: tmux
    // and GNU screen take the kitty query for a title. Elsewhere the type
    // is asked with the rest, for one the environment doesn't tell (tmux
    // reached over ssh, its TERM set to xterm's).
    const bool entered = send(std::string(kEnter));
    const bool type_first = terminal_caps::may_be_multiplexer(env);
    if (entered && type_first) ask(std::string(terminal_caps::kTypeQuery) + "\x1b[c");
    const bool ask_kitty = asked == Mode::best && terminal_caps::host(answers, env) == terminal_caps::Host::terminal;
    // A terminal that answered nothing is asked nothing more.
    const bool answers_at_all = answers.asked == 0 || answers.come > 0;
    if (entered && answers_at_all && !gone && !ending::requested())
        ask(std::string(ask_kitty ? terminal_caps::kKittyQuery : "") + (type_first ? "" : terminal_caps::kTypeQuery) +
            terminal_caps::kQueries);
    const terminal_caps::Host host = terminal_caps::host(answers, env);
    // The largest sixel image means something only where there is sixel.
    const bool sixel_wanted =
        asked == Mode::sixel || (asked == Mode::best && !answers.kitty && host == terminal_caps::Host::terminal);
    if (sixel_wanted && answers.sixel && !gone && !ending::requested()) ask(terminal_caps::kSixelQuery);
    // Cells stay the same size when the window is resized; the text area
    // doesn't.
    if (!answers.cell.width && answers.area.width && answers.area.height) {
        const Room r = room();
        answers.cell = {answers.area.width / r.columns, answers.area.height / r.rows};
    }
    mode = asked == Mode::best ? terminal_caps::best_mode(answers, host, room().width > 0) : asked;
    style = symbols_style(host, env);
    // Kitty's images go with the screen only where they were drawn.
    if (mode == Mode::kitty) {
        const std::string goodbye = std::string(kKittyDelete) + kLeave;
        std::memcpy(leave, goodbye.data(), goodbye.size());
        leave_length = goodbye.size();
    }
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
    if (!frame_drawn && !gone && !ending::requested() && Clock::now() - last_drawn >= kRedrawInterval) draw();
}

int wait_key() {
    while (!keys::pressed() && !ending::requested() && !gone) {
        take_noted();
        if (redraw_due || (have_frame && !frame_drawn)) {
            redraw_due = false;
            if (have_frame) draw();
            continue;
        }
        take_input(-1);
    }
    return keys::take();
}

// The answers still due are taken in, the terminal given back, and the
// signals; the process then ends by an ending signal that came, or with
// status 1 when the terminal is gone.
void close() {
    // A hang-up comes with SIGHUP: the terminal gone is what ends the
    // program then, as when the hang-up is seen first.
    pollfd terminal = {kIn, 0, 0};
    if (ending::requested() == SIGHUP && poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLHUP)) lost("it hung up");
    if (!gone && !ending::requested()) read_answers();
    // Ended by a key, the terminal is given back as fully as it takes the
    // bytes within the bound; ended by a signal, at once, as far as it
    // takes them now (release).
    if (!gone && terminal_changed && !ending::requested()) {
        // An ending signal now ends the program at once, the terminal given
        // back as far as it takes bytes.
        const ending::Blocking blocking;
        // The settings first, should the terminal take no more bytes.
        tcsetattr(kIn, TCSANOW, &saved_settings);
        const bounded::Deadline deadline;
        if (string_open && send(kStringEnd, sizeof kStringEnd - 1, &deadline, true)) string_open = 0;
        if (send(leave, leave_length, &deadline, true)) leave_length = 0;
    }
    release();
    // A lost terminal is status 1, unless a supervisor's signal asked the
    // program to end: it then dies of that, as on every display.
    if (gone && (ending::requested() == 0 || ending::requested() == SIGHUP)) std::exit(1);
    ending::finish();
}

}  // namespace terminal
