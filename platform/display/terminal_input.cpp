#include "platform/display/terminal_input.h"

#include <cstring>

namespace terminal_input {
namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kBell = 0x07;
// Numbers in answers are cut here, so that garbage can't overflow them.
constexpr int kLargestNumber = 100000;
constexpr int kMostParameters = 8;

Event event(Kind kind, size_t length, int character = 0) {
    Event e;
    e.kind = kind;
    e.length = length;
    e.character = character;
    return e;
}

// A key's sequence cut short: what came is the key.
Event unfinished(size_t length, bool more_may_come) { return more_may_come ? Event() : event(Kind::key, length); }

// The bytes of the UTF-8 character a lead byte begins (1 for a stray byte).
size_t utf8_length(unsigned char lead) {
    if (lead >= 0xc0 && lead < 0xe0) return 2;
    if (lead >= 0xe0 && lead < 0xf0) return 3;
    if (lead >= 0xf0 && lead < 0xf8) return 4;
    return 1;
}

// A character typed, from bytes[start]: ASCII is its own character; other
// characters, as in the window, have none.
Event character_key(const unsigned char* bytes, size_t start, size_t length, bool more_may_come) {
    const unsigned char lead = bytes[start];
    if (lead < 0x80) return event(Kind::key, start + 1, lead);
    const size_t needed = utf8_length(lead);
    size_t have = 1;
    while (have < needed && start + have < length && (bytes[start + have] & 0xc0) == 0x80) ++have;
    if (have < needed && start + have == length && more_may_come) return Event();
    return event(Kind::key, start + have);
}

struct Parameters {
    bool is_private = false;    // begins with '?'
    bool is_secondary = false;  // begins with '>'
    int count = 0;
    int values[kMostParameters] = {};
};

Parameters parameters(const unsigned char* bytes, size_t begin, size_t end) {
    Parameters p;
    if (begin < end && (bytes[begin] == '?' || bytes[begin] == '>')) {
        p.is_private = bytes[begin] == '?';
        p.is_secondary = bytes[begin] == '>';
        ++begin;
    }
    if (begin == end) return p;
    p.count = 1;
    for (size_t i = begin; i < end; ++i) {
        if (bytes[i] == ';') {
            if (p.count == kMostParameters) break;
            ++p.count;
        } else if (bytes[i] >= '0' && bytes[i] <= '9') {
            int& value = p.values[p.count - 1];
            value = value * 10 + (bytes[i] - '0');
            if (value > kLargestNumber) value = kLargestNumber;
        }
    }
    return p;
}

Event sizes(Kind kind, size_t length, int width, int height) {
    Event e = event(kind, length);
    e.width = width;
    e.height = height;
    return e;
}

// ESC [ parameters intermediates final.
Event control_sequence(const unsigned char* bytes, size_t length, bool more_may_come) {
    size_t i = 2;
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (i < length && bytes[i] == '[') return length < 4 ? unfinished(length, more_may_come) : event(Kind::key, 4);
    while (i < length && bytes[i] >= 0x30 && bytes[i] <= 0x3f) ++i;
    const size_t parameters_end = i;
    while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x2f) ++i;
    // Parameters after intermediates: malformed, and still running to a
    // final byte. No key sends such a sequence.
    bool malformed = false;
    for (; i < length && bytes[i] >= 0x20 && bytes[i] <= 0x3f; ++i) malformed = true;
    // Cut short: a key's sequence that lost its end is still the key; an
    // answer's (a private one, such as the device attributes) is none.
    const bool answer_form = parameters_end > 2 && bytes[2] >= 0x3c;
    if (i == length) return more_may_come ? Event() : event(malformed || answer_form ? Kind::other : Kind::key, length);
    const unsigned char final = bytes[i];
    // Broken off by a byte no sequence holds: no key sends that either.
    if (final < 0x40 || final > 0x7e) return event(Kind::other, i);
    const size_t taken = i + 1;
    if (malformed) return event(Kind::other, taken);
    const Parameters p = parameters(bytes, 2, parameters_end);
    if (p.is_private && final == 'c') {
        Event e = event(Kind::device_attributes, taken);
        for (int k = 0; k < p.count; ++k) e.offered = e.offered || p.values[k] == 4;
        return e;
    }
    if (p.is_secondary && final == 'c') {
        Event e = event(Kind::terminal_type, taken);
        e.type = p.values[0];
        return e;
    }
    // "2;0;width;height" is the sixel size; an error status is no key either.
    if (p.is_private && final == 'S') {
        if (p.count == 4 && p.values[0] == 2 && p.values[1] == 0)
            return sizes(Kind::graphics_size, taken, p.values[2], p.values[3]);
        return event(Kind::other, taken);
    }
    // No key ends in 't': window reports, "6;height;width" and "4;height;width".
    if (final == 't') {
        if (p.count == 3 && p.values[0] == 6) return sizes(Kind::cell_size, taken, p.values[2], p.values[1]);
        if (p.count == 3 && p.values[0] == 4) return sizes(Kind::text_area_size, taken, p.values[2], p.values[1]);
        return event(Kind::other, taken);
    }
    // What keys send, by form: no private marker, at most three numbers,
    // and one of the finals keys end with (cursor and function keys, the
    // keypad, Shift-Tab, rxvt's shifted arrows, kitty's keyboard protocol).
    // Anything else is an answer or garbage, and ends no wait.
    if (answer_form || p.count > 3 || !std::strchr("ABCDEFGHPQRSZabcd~u@^", final)) return event(Kind::other, taken);
    return event(Kind::key, taken);
}

// ESC P, ESC ], ESC _, ESC ^, ESC X: a string up to ST (ESC \) or BEL.
Event string_sequence(const unsigned char* bytes, size_t length, bool more_may_come) {
    size_t end = 0;
    bool terminated = false;
    for (size_t i = 2; i < length && !end; ++i) {
        if (bytes[i] == kBell) {
            end = i + 1;
            terminated = true;
        } else if (bytes[i] == kEscape) {
            if (i + 1 == length) break;
            terminated = bytes[i + 1] == '\\';
            // Any other ESC cuts the string off and begins something new.
            end = terminated ? i + 2 : i;
        }
    }
    // Cut off or unfinished, it is no answer; and no key sends it.
    if (!end) return more_may_come ? Event() : event(Kind::other, length);
    if (!terminated || bytes[1] != '_' || bytes[2] != 'G') return event(Kind::other, end);
    Event e = event(Kind::kitty_graphics, end);
    for (size_t i = 3; i + 2 < end; ++i)
        e.offered = e.offered || (bytes[i] == ';' && bytes[i + 1] == 'O' && bytes[i + 2] == 'K');
    return e;
}

}  // namespace

Event next(const unsigned char* bytes, size_t length, bool more_may_come) {
    if (bytes[0] != kEscape) return character_key(bytes, 0, length, more_may_come);
    if (length == 1) return more_may_come ? Event() : event(Kind::key, 1, kEscape);
    switch (bytes[1]) {
    case '[': return control_sequence(bytes, length, more_may_come);
    case 'O':  // SS3: F1 to F4, and the keypad in application mode
        return length < 3 ? unfinished(length, more_may_come) : event(Kind::key, 3);
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X': return string_sequence(bytes, length, more_may_come);
    case kEscape:  // Escape twice: the first is a key of its own
        return event(Kind::key, 1, kEscape);
    default:  // Alt (Meta) with a key: the key's character
        return character_key(bytes, 1, length, more_may_come);
    }
}

}  // namespace terminal_input
