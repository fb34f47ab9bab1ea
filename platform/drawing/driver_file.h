// The driver file EGAVGA.BGI: a data-only description of what the display
// driver offers and its default palette.
//
// Layout, little-endian, nothing else in the file:
//   offset  size
//   0       8      signature "SCRKDRV\0"
//   8       2      format version, 1
//   10      2      driver number
//   12      2      mode count, 1 to kMaxModes
//   14      2      palette size, 1 to kMaxColours
//   16      8 * n  modes: number, width, height, colours (2 bytes each)
//   ...     3 * p  palette: red, green, blue
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display/colour.h"

namespace driver_file {

constexpr int kMaxModes = 16;
constexpr int kMaxColours = 256;
constexpr size_t kMaxSize = 16 + 8 * kMaxModes + 3 * kMaxColours;

struct Mode {
    uint16_t number, width, height, colours;
};

struct Driver {
    uint16_t number = 0;
    std::vector<Mode> modes;
    std::vector<Rgb> palette;
};

// Checks every field; false when the bytes are not exactly one valid file.
bool parse(const uint8_t* data, size_t size, Driver& driver);
std::vector<uint8_t> encode(const Driver& driver);

// Reads and parses path. On failure why says what was wrong with it, in
// words that follow the file's name; memory running out is such a failure.
bool load(const char* path, Driver& driver, const char*& why);

// The mode with this number, or nullptr.
const Mode* find_mode(const Driver& driver, int number);

}  // namespace driver_file
