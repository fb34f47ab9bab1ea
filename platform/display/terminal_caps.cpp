#include "platform/display/terminal_caps.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace terminal_caps {

const char kKittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
const char kTypeQuery[] = "\x1b[>c";
const char kQueries[] = "\x1b[16t\x1b[14t\x1b[c";
const char kSixelQuery[] = "\x1b[?2;1S\x1b[c";

namespace {

using terminal_input::Kind;

// The secondary device attributes' first number, as tmux and GNU screen
// answer it: the letters T and S.
constexpr int kTmuxType = 84;
constexpr int kScreenType = 83;

bool starts(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool ends(const char* text, const char* suffix) {
    if (!text) return false;
    const size_t length = std::strlen(text), suffix_length = std::strlen(suffix);
    return length >= suffix_length && std::strcmp(text + length - suffix_length, suffix) == 0;
}

bool set(const char* value) { return value && *value; }

}  // namespace

Environment environment() {
    return {std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("TMUX"), std::getenv("STY")};
}

void take(Answers& answers, const terminal_input::Event& e) {
    switch (e.kind) {
    case Kind::kitty_graphics: answers.kitty = answers.kitty || e.offered; break;
    case Kind::device_attributes:
        // The first batch's tells what the terminal offers.
        if (answers.come++ == 0) answers.sixel = e.offered;
        break;
    case Kind::terminal_type: answers.type = e.type; break;
    case Kind::cell_size: answers.cell = {e.width, e.height}; break;
    case Kind::text_area_size: answers.area = {e.width, e.height}; break;
    case Kind::graphics_size: answers.sixel_limit = {e.width, e.height}; break;
    case Kind::key:
    case Kind::incomplete:
    case Kind::other: break;
    }
}

bool may_be_multiplexer(const Environment& env) {
    return set(env.tmux) || set(env.sty) || starts(env.term, "screen") || starts(env.term, "tmux");
}

Host host(const Answers& answers, const Environment& env) {
    if (answers.type == kTmuxType) return Host::tmux;
    if (answers.type == kScreenType) return Host::screen;
    // Another terminal's own answer: whatever the environment says, it is
    // no multiplexer.
    if (answers.type) return Host::terminal;
    if (set(env.tmux) || starts(env.term, "tmux")) return Host::tmux;
    if (set(env.sty) || starts(env.term, "screen")) return Host::screen;
    return Host::terminal;
}

terminal::Mode best_mode(const Answers& answers, Host host, bool pixels_known) {
    // tmux 3.4 and later advertise sixel, but show it only to a terminal
    // that has it, and a placeholder elsewhere.
    if (host != Host::terminal) return terminal::Mode::symbols;
    if (answers.kitty) return terminal::Mode::kitty;
    if (answers.sixel && pixels_known) return terminal::Mode::sixel;
    return terminal::Mode::symbols;
}

symbols::Colours colours(const Answers& answers, Host host, const Environment& env) {
    using symbols::Colours;
    // GNU screen 4 takes no 24-bit colour (its parser breaks it into
    // other colours), and passes the 16 on to any terminal.
    if (host == Host::screen) return Colours::palette16;
    if (std::strcmp(env.colorterm ? env.colorterm : "", "truecolor") == 0 ||
        std::strcmp(env.colorterm ? env.colorterm : "", "24bit") == 0)
        return Colours::direct;
    // The terminals that answer kitty's query, and those whose TERM says
    // so, have 24-bit colour.
    if (answers.kitty || ends(env.term, "-direct")) return Colours::direct;
    for (const char* name : {"xterm-kitty", "foot", "alacritty", "wezterm", "xterm-ghostty", "contour", "iterm2"})
        if (starts(env.term, name)) return Colours::direct;
    // tmux takes 24-bit colour and gives its terminal what it can show.
    if (host == Host::tmux) return Colours::direct;
    if (starts(env.term, "linux") || !set(env.term)) return Colours::palette16;
    const std::string term = env.term;
    if (term.find("256col") != std::string::npos) return Colours::indexed256;
    // xterm and its kin have 256 colours whatever TERM's variant says.
    for (const char* name : {"xterm", "rxvt", "putty", "konsole", "gnome", "vte", "mlterm", "st-", "kterm"})
        if (starts(env.term, name)) return Colours::indexed256;
    return Colours::palette16;
}

bool utf8_locale() {
    // Asked of the environment's locale, and the program's own given back
    // as it was.
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string before = current ? current : "C";
    if (setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
        setlocale(LC_CTYPE, before.c_str());
        return utf8;
    }
    // A locale named but not installed: its name says what the terminal
    // was set up for.
    const char* named = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        named = std::getenv(variable);
        if (set(named)) break;
    }
    const std::string name = named ? named : "";
    return name.find("UTF-8") != std::string::npos || name.find("utf8") != std::string::npos ||
           name.find("UTF8") != std::string::npos || name.find("utf-8") != std::string::npos;
}

}  // namespace terminal_caps
