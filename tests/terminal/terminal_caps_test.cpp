// What the terminal is and what it shows, from its answers and the
// environment: a multiplexer's answer outweighs TERM and TMUX, and the
// colours are 24-bit only where the terminal has them.
#include "platform/display/terminal_caps.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>

namespace {

using symbols::Colours;
using terminal::Mode;
using terminal_caps::Host;

// Checks how the terminal is judged, with no real terminal involved. Each row of a table supplies
// an environment and the terminal's answers; the host worked out from them is then passed on to
// choose the picture mode and the colours. Two smaller tests cover the question of whether a
// multiplexer may be there at all, and the locale's character set. The first two tests pass their
// environment in as a value, while the last changes LC_ALL in the process itself and so has to
// remove it afterwards.
struct Case {
    const char* what;
    terminal_caps::Environment env;  // TERM, COLORTERM, TMUX, STY
    // A nonzero type settles the host whatever the variables say: 84 gives tmux, 83 GNU screen,
    // and 1 or 41 a plain terminal even with TMUX set. With 0 the variables decide.
    int type;                        // the answered terminal type, 0: none
    // An answer of true is not enough for that mode: tmux advertising sixel is still expected to
    // get symbols.
    bool kitty, sixel;
    Host host;
    Mode mode;
    Colours colours;
};

constexpr const char* kTmux = "/tmp/tmux-0/default,1,0";

TEST(TerminalCaps, TellsTheTerminalAndItsColours) {
    constexpr const char* kSty = "1.pts-0.host";
    // clang-format off
    const Case cases[] = {
        {"xterm", {"xterm", nullptr, nullptr, nullptr}, 0, false, true, Host::terminal, Mode::sixel, Colours::indexed256},
        {"kitty", {"xterm-kitty", nullptr, nullptr, nullptr}, 0, true, false, Host::terminal, Mode::kitty, Colours::direct},
        {"kitty started in tmux", {"xterm-kitty", nullptr, kTmux, nullptr}, 1, true, false, Host::terminal, Mode::kitty, Colours::direct},
        {"xterm started in tmux", {"xterm", nullptr, kTmux, nullptr}, 41, false, true, Host::terminal, Mode::sixel, Colours::indexed256},
        {"tmux", {"tmux-256color", nullptr, kTmux, nullptr}, 84, false, false, Host::tmux, Mode::symbols, Colours::direct},
        {"tmux advertising sixel", {"tmux-256color", nullptr, kTmux, nullptr}, 84, false, true, Host::tmux, Mode::symbols, Colours::direct},
        {"tmux with TERM=screen", {"screen", nullptr, kTmux, nullptr}, 84, false, false, Host::tmux, Mode::symbols, Colours::direct},
        {"tmux silent, TMUX alone", {"screen", nullptr, kTmux, nullptr}, 0, false, false, Host::tmux, Mode::symbols, Colours::direct},
        {"GNU screen", {"screen", nullptr, nullptr, kSty}, 83, false, false, Host::screen, Mode::symbols, Colours::palette16},
        {"GNU screen, COLORTERM inherited", {"screen", "truecolor", nullptr, kSty}, 83, false, false, Host::screen, Mode::symbols, Colours::palette16},
        {"GNU screen inside tmux's shell", {"screen", nullptr, kTmux, kSty}, 83, false, false, Host::screen, Mode::symbols, Colours::palette16},
        {"GNU screen silent, TERM alone", {"screen.xterm-256color", nullptr, nullptr, nullptr}, 0, false, false, Host::screen, Mode::symbols, Colours::palette16},
        {"COLORTERM=24bit", {"xterm-256color", "24bit", nullptr, nullptr}, 0, false, false, Host::terminal, Mode::symbols, Colours::direct},
        {"a -direct TERM", {"xterm-direct", nullptr, nullptr, nullptr}, 0, false, false, Host::terminal, Mode::symbols, Colours::direct},
        {"the Linux console", {"linux", nullptr, nullptr, nullptr}, 0, false, false, Host::terminal, Mode::symbols, Colours::palette16},
        {"an old terminal", {"vt220", nullptr, nullptr, nullptr}, 0, false, false, Host::terminal, Mode::symbols, Colours::palette16},
        {"no TERM", {nullptr, nullptr, nullptr, nullptr}, 0, false, false, Host::terminal, Mode::symbols, Colours::palette16},
    };
    // clang-format on
    for (const Case& c : cases) {
        terminal_caps::Answers answers;
        answers.type = c.type;
        answers.kitty = c.kitty;
        answers.sixel = c.sixel;
        // The computed host, not the row's expected one, goes into the next two calls, so one
        // wrong host can fail all three expectations of a row.
        const Host host = terminal_caps::host(answers, c.env);
        EXPECT_EQ(host, c.host) << c.what;
        EXPECT_EQ(terminal_caps::best_mode(answers, host, true), c.mode) << c.what;
        // The environment is needed again because the host alone does not settle the colours: on a
        // plain terminal COLORTERM=24bit gives direct and TERM=linux palette16. Under GNU screen
        // an inherited COLORTERM=truecolor must not lift palette16.
        EXPECT_EQ(terminal_caps::colours(answers, host, c.env), c.colours) << c.what;
    }
}

TEST(TerminalCaps, AsksTheTypeOnlyWhereAMultiplexerMayBe) {
    // Any one sign is enough: here TMUX is set although TERM names kitty, and the next three rows
    // have only STY or only TERM.
    EXPECT_TRUE(terminal_caps::may_be_multiplexer({"xterm-kitty", nullptr, kTmux, nullptr}));
    EXPECT_TRUE(terminal_caps::may_be_multiplexer({"xterm", nullptr, nullptr, "1.pts-0.host"}));
    EXPECT_TRUE(terminal_caps::may_be_multiplexer({"screen-256color", nullptr, nullptr, nullptr}));
    EXPECT_TRUE(terminal_caps::may_be_multiplexer({"tmux-256color", nullptr, nullptr, nullptr}));
    // Empty TMUX and STY count the same as unset ones.
    EXPECT_FALSE(terminal_caps::may_be_multiplexer({"xterm-256color", "truecolor", "", ""}));
    EXPECT_FALSE(terminal_caps::may_be_multiplexer({"linux", nullptr, nullptr, nullptr}));
}

// The locale's character set as the environment names it, installed or
// not; the program's own locale is left as it was.
TEST(TerminalCaps, TellsAUtf8LocaleFromTheEnvironment) {
    const struct {
        const char* lc_all;
        bool utf8;
    } cases[] = {
        {"C", false},
        {"POSIX", false},
        {"C.UTF-8", true},
        {"xx_YY.UTF-8", true},  // named, not installed
        {"xx_YY.ISO-8859-1", false},
    };
    for (const auto& c : cases) {
        // LC_ALL overrides LC_CTYPE and LANG, so the machine's own settings cannot sway the
        // result. The 1 lets each row replace the value of the row before.
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_EQ(terminal_caps::utf8_locale(), c.utf8) << c.lc_all;
        // A null locale only asks for the current one. A program starts in "C", so another name
        // here means that the call before it left the locale changed.
        EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C") << c.lc_all;
    }
    // Without this, later tests in the same process would run with the last row's LC_ALL.
    unsetenv("LC_ALL");
}

}  // namespace
