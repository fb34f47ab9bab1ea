// What a terminal can show, asked of the terminal itself: kitty graphics,
// sixel and its size limit, its cells' size in pixels, and whether it is a
// multiplexer (tmux, GNU screen) drawing into another terminal. The
// environment only guesses: a variable such as TMUX is inherited by
// every program started below, kitty started from a shell in tmux too.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/display/symbols.h"
#include "platform/display/terminal.h"
#include "platform/display/terminal_input.h"

namespace terminal_caps {

struct Size {
    int width, height;
};

// Asks whether kitty graphics work (an answer only from terminals that
// have them). tmux and GNU screen take it for a title: it goes only to a
// terminal that is neither.
extern const char kKittyQuery[];
// The terminal's type, which tmux and GNU screen tell as their own: asked
// first where the environment says one may be in between, and with the
// other queries elsewhere.
extern const char kTypeQuery[];
// The cell size and the text area in pixels, then the device attributes,
// which every terminal answers, and in order: the last answer.
extern const char kQueries[];
// The largest sixel image, asked only of a terminal that has sixel.
extern const char kSixelQuery[];

enum class Host {
    terminal,  // the terminal itself
    tmux,
    screen,  // GNU screen
};

// Sizes in pixels, 0 where the terminal told none.
struct Answers {
    bool kitty = false;
    bool sixel = false;
    Size cell = {0, 0};
    Size area = {0, 0};
    Size sixel_limit = {0, 0};  // the largest sixel image
    int type = 0;               // the secondary device attributes' first number, 0: none
    // Device attributes asked for and come: each batch of queries ends
    // with them.
    int asked = 0, come = 0;
    std::chrono::steady_clock::time_point until;  // the answers are waited for till then
};

// The environment's say, as the program was started.
struct Environment {
    const char* term;
    const char* colorterm;
    const char* tmux;
    const char* sty;  // GNU screen's session
};
Environment environment();

// Takes in an answer (keys are the display's).
void take(Answers& answers, const terminal_input::Event& e);

// Whether the type is worth asking before the other queries (and the
// kitty query only once it is known).
bool may_be_multiplexer(const Environment& env);
// What the program draws into: the terminal's answer decides; without
// one, TERM and TMUX.
Host host(const Answers& answers, const Environment& env);

// The best way to draw: graphics only where the terminal itself has them
// (a multiplexer passes on neither kind exactly), sixel only where the
// pixels are known.
terminal::Mode best_mode(const Answers& answers, Host host, bool pixels_known);

// 24-bit colour only where the terminal has it; the 16 colours in GNU
// screen, which takes no other, and on the Linux console.
symbols::Colours colours(const Answers& answers, Host host, const Environment& env);

// Whether the locale's character set (LC_CTYPE, as the environment sets
// it) is UTF-8: where it isn't, the terminal takes only ASCII.
bool utf8_locale();

}  // namespace terminal_caps
