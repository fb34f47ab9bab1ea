// What a terminal sends, cut into keys and answers. A key may be several
// bytes (an arrow key's escape sequence, a UTF-8 character); the answers to
// the terminal display's queries arrive on the same input and are not keys.
#pragma once

#include <cstddef>

namespace terminal_input {

enum class Kind {
    incomplete,         // the bytes so far begin something longer
    key,                // one key, whatever its length
    kitty_graphics,     // an answer to the kitty graphics query
    device_attributes,  // the answer to the primary device attributes query
    terminal_type,      // the answer to the secondary device attributes query
    cell_size,          // a cell's size in pixels
    text_area_size,     // the text area's size in pixels
    graphics_size,      // the largest sixel image the terminal takes
    other,              // what no key sends (strings, broken sequences)
};

struct Event {
    Kind kind = Kind::incomplete;
    size_t length = 0;          // the bytes it takes from the input
    int character = 0;          // key: the character it types, 0 when none
    bool offered = false;       // kitty_graphics: "OK"; device_attributes: sixel
    int width = 0, height = 0;  // the sizes, in pixels
    int type = 0;               // terminal_type: its first number (83 GNU screen, 84 tmux)
};

// The first event in bytes[0, length), length > 0. When more_may_come, an
// unfinished sequence is incomplete (the rest may follow); otherwise it is
// taken as it is: a lone ESC is the Escape key, a key's sequence cut short
// the key, an answer's (a private one) none. Answers are told from keys by
// their form: a control sequence no key sends (a private one, more than
// three numbers, a final no key ends with) is other, whatever it holds.
Event next(const unsigned char* bytes, size_t length, bool more_may_come);

}  // namespace terminal_input
