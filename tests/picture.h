// Pictures read back from the programs' PNG output, as colour numbers of
// the standard palette, so tests speak the programs' language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kNoColour = -1;  // a pixel that matches no palette colour
constexpr int kOutside = -2;   // asked for a pixel the picture hasn't

struct Picture {
    int width = 0, height = 0;
    std::vector<int> colour;  // row by row; kNoColour where no palette colour matches

    // kOutside beyond the edges, so that a test of a missing or short picture
    // fails rather than crashes.
    int at(int x, int y) const {
        return x >= 0 && x < width && y >= 0 && y < height ? colour[size_t(y) * width + x] : kOutside;
    }
};

// Decodes a PNG held in memory; an empty Picture when it is no PNG.
Picture decode_png(const std::string& bytes);

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;  // all of standard output
};

// Runs a shell command line and collects its standard output.
RunResult run(const std::string& command);

struct Snapshot {
    int status = -1;
    Picture picture;
};

// Runs a snapshot program (wavric, petalix) from the build directory.
Snapshot take_snapshot(const std::string& program);

// Writes bytes to path; false on failure.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
