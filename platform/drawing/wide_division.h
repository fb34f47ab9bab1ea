// (a * b + c) / d in 64-bit words, for the lines whose spans are far beyond
// the screen: 32-bit targets have no 128-bit integer.
#pragma once

#include <cstdint>

namespace wide {

struct Division {
    uint64_t quotient, remainder;
};

// The quotient and remainder of a * b + c by d, where d > 0 and the quotient
// fits in 64 bits (the high word of a * b + c is below d).
inline Division multiply_add_divide(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    constexpr uint64_t kLow = 0xffffffffu;
    const uint64_t low_low = (a & kLow) * (b & kLow), high_low = (a >> 32) * (b & kLow);
    const uint64_t low_high = (a & kLow) * (b >> 32), high_high = (a >> 32) * (b >> 32);
    const uint64_t middle = (low_low >> 32) + (high_low & kLow) + (low_high & kLow);
    uint64_t low = (middle << 32) | (low_low & kLow);
    uint64_t high = high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32);
    low += c;
    if (low < c) ++high;
    // Long division, a bit of the low word at a time; the remainder may
    // reach 65 bits before its subtraction, carried apart.
    uint64_t quotient = 0, remainder = high;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = remainder >> 63;
        remainder = (remainder << 1) | ((low >> bit) & 1);
        quotient <<= 1;
        if (carry || remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
    }
    return {quotient, remainder};
}

}  // namespace wide
