// What a terminal sends, cut into keys and answers: each key is one event
// however many bytes it takes, and answers and broken sequences end no
// wait for a key.
#include "platform/display/terminal_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using terminal_input::Kind;

// Feeds byte strings to the function that takes one event off the front of the input, and compares
// what comes back. A table checks single events in detail through a small wrapper; a second test
// calls the function directly and replays one stream in arrivals of every size, as a reading loop
// would. Both rest on the same contract: an incomplete event has length 0 and asks for more bytes,
// while any other tells the caller how far to advance.
struct Case {
    const char* what;
    std::string bytes;
    // Decides what an unfinished sequence becomes: a lone ESC is incomplete while this is true,
    // and the Escape key, 27, once it is false.
    bool more_may_come;
    Kind kind;
    // Gives the expected length by subtraction: "ab" leaving "b" means 1 byte taken. Incomplete
    // rows leave it empty and it is not used for them.
    std::string rest;  // what the event leaves of the bytes
    // Stays 0 for keys without an ASCII character, such as arrows, and for multi-byte characters,
    // which are still keys.
    int character = 0;
    // True when the answer grants the feature: a 4 standing as a whole number among the device
    // attributes, or OK from kitty graphics.
    bool offered = false;
    // The window reports send height before width, so "6;20;10t" must come out as width 10, height
    // 20. An enormous number is held to 100000.
    int width = 0, height = 0;
    // The first number of the terminal type answer, 84 in ">84;0;0c"; 0 for every other event.
    int type = 0;
};

terminal_input::Event next(const Case& c) {
    return terminal_input::next(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
                                c.more_may_come);
}

TEST(TerminalInput, CutsKeysAndAnswers) {
    // Fields a row leaves out take their defaults and are still compared, so an arrow key also
    // checks that no size or type is reported. In the broken sequences, the byte that breaks in is
    // left for the next event: ESC [ 1 2 followed by Ctrl-C takes 4 bytes, and the Ctrl-C is not
    // lost.
    const Case cases[] = {
        {"a letter", "ab", true, Kind::key, "b", 'a'},
        {"Ctrl-C, a key like any other", "\x03", true, Kind::key, "", 3},
        {"Enter", "\r", true, Kind::key, "", '\r'},
        {"ESC alone, nothing more to come: Escape", "\x1b", false, Kind::key, "", 27},
        {"ESC alone, more may come", "\x1b", true, Kind::incomplete, ""},
        {"Escape twice: the first", "\x1b\x1b", true, Kind::key, "\x1b", 27},
        {"Alt with a letter", "\x1bxy", true, Kind::key, "y", 'x'},
        {"an arrow, then a letter", "\x1b[Aq", true, Kind::key, "q"},
        {"an arrow with Ctrl", "\x1b[1;5Aq", true, Kind::key, "q"},
        {"an arrow in application mode", "\x1bOAq", true, Kind::key, "q"},
        {"F5", "\x1b[15~q", true, Kind::key, "q"},
        {"the Linux console's F1", "\x1b[[Aq", true, Kind::key, "q"},
        {"an arrow not yet whole", "\x1b[1;5", true, Kind::incomplete, ""},
        {"an arrow cut short", "\x1b[1;5", false, Kind::key, ""},
        {"a two-byte character", "\xc3\xa9z", true, Kind::key, "z"},
        {"a three-byte character", "\xe2\x82\xacz", true, Kind::key, "z"},
        {"a character not yet whole", "\xe2\x82", true, Kind::incomplete, ""},
        {"a stray continuation byte", "\x80z", true, Kind::key, "z"},
        {"Alt with a character", "\x1b\xc3\xa9z", true, Kind::key, "z"},
        {"sixel in the device attributes", "\x1b[?63;1;2;4;6;9;15;22cq", true, Kind::device_attributes, "q", 0, true},
        {"no sixel in them", "\x1b[?62;22cq", true, Kind::device_attributes, "q"},
        {"4 only as part of a number", "\x1b[?64;14cq", true, Kind::device_attributes, "q"},
        {"the cell size", "\x1b[6;20;10tq", true, Kind::cell_size, "q", 0, false, 10, 20},
        {"the text area", "\x1b[4;800;1000tq", true, Kind::text_area_size, "q", 0, false, 1000, 800},
        {"a number past belief", "\x1b[4;99999999999999999999;7t", true, Kind::text_area_size, "", 0, false, 7, 100000},
        {"another window report", "\x1b[8;40;100tq", true, Kind::other, "q"},
        {"the sixel size limit", "\x1b[?2;0;1000;1000Sq", true, Kind::graphics_size, "q", 0, false, 1000, 1000},
        {"a sixel size error", "\x1b[?2;3;0Sq", true, Kind::other, "q"},
        {"kitty graphics", "\x1b_Gi=31;OK\x1b\\q", true, Kind::kitty_graphics, "q", 0, true},
        {"no kitty graphics", "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\q", true, Kind::kitty_graphics, "q"},
        {"a kitty answer not yet whole", "\x1b_Gi=31;OK", true, Kind::incomplete, ""},
        {"a kitty answer cut off by ESC", "\x1b_Gi=31;OK\x1b[c", true, Kind::other, "\x1b[c"},
        {"a kitty answer that never ends", "\x1b_Gi=31;OK", false, Kind::other, ""},
        {"a colour report ended by BEL", "\x1b]11;rgb:0/0/0\x07q", true, Kind::other, "q"},
        {"a status string", "\x1bP1$r\x1b\\q", true, Kind::other, "q"},
        {"a malformed sequence, to its end", "\x1b[6;99;-3tq", true, Kind::other, "q"},
        {"a sequence broken by a control byte", "\x1b[12\x03q", true, Kind::other, "\x03q"},
        // Answers garbled or cut short are told from keys by their form.
        {"the text area with a wrong final", "\x1b[4;800;1000Tq", true, Kind::other, "q"},
        {"more numbers than a key sends", "\x1b[1;2;3;4~q", true, Kind::other, "q"},
        {"a final no key sends", "\x1b[5iq", true, Kind::other, "q"},
        {"device attributes cut short", "\x1b[?63;1;2;4", false, Kind::other, ""},
        {"the terminal type: tmux", "\x1b[>84;0;0cq", true, Kind::terminal_type, "q", 0, false, 0, 0, 84},
        {"the terminal type: GNU screen", "\x1b[>83;40900;0cq", true, Kind::terminal_type, "q", 0, false, 0, 0, 83},
        {"the terminal type cut short", "\x1b[>84;0", false, Kind::other, ""},
        {"another private answer", "\x1b[?1;2xq", true, Kind::other, "q"},
        {"Shift-Tab", "\x1b[Zq", true, Kind::key, "q"},
        {"a kitty keyboard protocol key", "\x1b[97;5uq", true, Kind::key, "q"},
    };
    for (const Case& c : cases) {
        const terminal_input::Event e = next(c);
        EXPECT_EQ(e.kind, c.kind) << c.what;
        // For the arrow with Ctrl, 7 bytes less the 1 left over gives a length of 6.
        EXPECT_EQ(e.length, c.kind == Kind::incomplete ? 0 : c.bytes.size() - c.rest.size()) << c.what;
        EXPECT_EQ(e.character, c.character) << c.what;
        EXPECT_EQ(e.offered, c.offered) << c.what;
        EXPECT_EQ(e.width, c.width) << c.what;
        EXPECT_EQ(e.height, c.height) << c.what;
        EXPECT_EQ(e.type, c.type) << c.what;
    }
}

// However the bytes arrive in pieces, they are taken in whole events, each
// byte once.
TEST(TerminalInput, TakesEveryByteOnceInWholeEvents) {
    // Three answers are mixed in among the keys. The lone Escape sits right before F1's own ESC,
    // so the two must not be merged into one key.
    const std::string sent = "\x1b[?62;4c\x1b[6;20;10ta\x1b[A\x1b_Gi=31;OK\x1b\\\xc3\xa9\x1b\x1bOPz";
    const auto* bytes = reinterpret_cast<const unsigned char*>(sent.data());
    // Runs from one byte at a time up to the whole stream at once, so the cuts fall inside every
    // sequence.
    for (size_t piece = 1; piece <= sent.size(); ++piece) {
        // Bytes before at are taken, and those from at up to have have arrived but are still
        // waiting.
        size_t at = 0, have = 0, keys = 0;
        while (at < sent.size()) {
            // More is read only when nothing is waiting, so the parser is not called with zero
            // bytes.
            if (have == at) have = std::min(sent.size(), have + piece);
            const terminal_input::Event e = terminal_input::next(bytes + at, have - at, have < sent.size());
            if (e.kind == Kind::incomplete) {
                // The offset stays put, so the same event is offered again from its first byte: in
                // pieces of 1 the arrow goes in as ESC, then ESC [, then ESC [ A.
                have = std::min(sent.size(), have + piece);
                continue;
            }
            // A fatal check, since an event of length 0 would keep this loop from ending.
            ASSERT_GT(e.length, 0u);
            // Taking more than has arrived would make have - at wrap around to a huge unsigned
            // size.
            ASSERT_LE(at + e.length, have);
            keys += e.kind == Kind::key;
            // The offset moves only here, by whole events, so no byte is skipped or taken twice.
            at += e.length;
        }
        // a, the arrow, the accented letter, Escape, F1, z.
        EXPECT_EQ(keys, 6u) << "in pieces of " << piece;
    }
}

}  // namespace
