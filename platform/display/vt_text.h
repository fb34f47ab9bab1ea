// The Linux virtual console as a text terminal: the characters its loaded
// font can draw, and its text, which no alternate screen keeps (the console
// ignores one), saved to be given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt_text {

// The number of the virtual console `fd` is (1 for tty1), 0 when it is
// none.
int console_number(int fd);

// The codepoints the console's font draws, ascending, each once, as the
// kernel tells them (GIO_UNIMAP); empty where it tells none.
std::vector<uint32_t> glyphs(int fd);

// A console's screen as its /dev/vcsa device holds it: the size, the
// cursor, and every cell's character and colours.
struct Saved {
    int fd = -1;
    std::vector<unsigned char> bytes;
};

// False where the device can't be read and written (it is root's, or the
// console is no virtual one); `saved` is then empty.
bool save(int console, Saved& saved);
// Writes the screen back, cursor too. Async-signal-safe, and never blocks.
void restore(const Saved& saved);
void release(Saved& saved);

}  // namespace vt_text
