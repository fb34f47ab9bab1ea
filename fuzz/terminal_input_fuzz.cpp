// What a terminal sends, cut into events as the terminal display cuts it:
// the bytes arrive in pieces of a fuzzed size. Every event takes at least
// one byte and no more than have come, each byte is taken once, and only
// bytes that may go on wait for more.
//
// Input layout: byte 0, the pieces' size (0 means 1); the rest, the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/display/terminal_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = data[0] ? data[0] : 1;
    const unsigned char* bytes = data + 1;
    const size_t length = size - 1;
    size_t at = 0, have = 0;
    while (at < length) {
        if (have == at) have = have + piece < length ? have + piece : length;
        const bool more = have < length;
        const terminal_input::Event e = terminal_input::next(bytes + at, have - at, more);
        if (e.kind == terminal_input::Kind::incomplete) {
            if (!more) std::abort();  // nothing more to come, yet waiting
            have = have + piece < length ? have + piece : length;
            continue;
        }
        if (e.length == 0 || at + e.length > have) std::abort();
        at += e.length;
    }
    return 0;
}
