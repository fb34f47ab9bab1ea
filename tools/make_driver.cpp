// Writes the driver file EGAVGA.BGI from its readable description.
//
//   make_driver <description.txt> <EGAVGA.BGI>
//
// The description has one entry a line ('#' starts a comment):
//   driver <number>
//   mode <number> <width> <height> <colours>
//   colour <index> <red> <green> <blue>     (hex, 00 to FF; indices 0, 1, ... in order)
// and nothing more on it. Any failure prints a message, removes the output
// and exits with 1; the output is never left half written.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/drawing/driver_file.h"
#include "tools/output_file.h"

namespace {

bool fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "make_driver: %s: %s\n", where.c_str(), what.c_str());
    return false;
}

bool read_number(std::istringstream& in, int base, int max, uint16_t& value) {
    std::string word;
    if (!(in >> word)) return false;
    size_t used = 0;
    long v;
    try {
        v = std::stol(word, &used, base);
    } catch (...) {
        return false;
    }
    if (used != word.size() || v < 0 || v > max) return false;
    value = uint16_t(v);
    return true;
}

bool read_description(const char* path, driver_file::Driver& driver) {
    std::ifstream file(path);
    if (!file) return fail(path, "cannot be read");
    bool have_driver = false;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        std::string where = std::string(path) + ":" + std::to_string(number);
        std::istringstream in(text.substr(0, text.find('#')));
        std::string keyword;
        if (!(in >> keyword)) continue;
        if (keyword == "driver") {
            if (have_driver || !read_number(in, 10, 0xFFFF, driver.number)) return fail(where, "bad driver line");
            have_driver = true;
        } else if (keyword == "mode") {
            driver_file::Mode m;
            if (!read_number(in, 10, 0xFFFF, m.number) || !read_number(in, 10, 0xFFFF, m.width) ||
                !read_number(in, 10, 0xFFFF, m.height) || !read_number(in, 10, 0xFFFF, m.colours))
                return fail(where, "bad mode line");
            driver.modes.push_back(m);
        } else if (keyword == "colour") {
            uint16_t index, r, g, b;
            if (!read_number(in, 10, 0xFFFF, index) || !read_number(in, 16, 255, r) || !read_number(in, 16, 255, g) ||
                !read_number(in, 16, 255, b))
                return fail(where, "bad colour line");
            if (index != driver.palette.size()) return fail(where, "colours must be listed in index order");
            driver.palette.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
        } else {
            return fail(where, "unknown keyword '" + keyword + "'");
        }
        std::string extra;
        if (in >> extra) return fail(where, "'" + extra + "' after the " + keyword + " line's values");
    }
    if (!have_driver) return fail(path, "no driver line");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_driver <description.txt> <EGAVGA.BGI>\n");
        return 2;
    }
    driver_file::Driver driver;
    if (!read_description(argv[1], driver)) return discard_output(argv[2]), 1;
    std::vector<uint8_t> bytes = driver_file::encode(driver);
    // The reader's own checks decide what a valid file is.
    driver_file::Driver check;
    if (!driver_file::parse(bytes.data(), bytes.size(), check)) {
        fail(argv[1], "describes no valid driver (mode or palette out of range)");
        return discard_output(argv[2]), 1;
    }
    std::string why;
    if (!write_output(argv[2], bytes, why)) return fail(argv[2], why), 1;
    return 0;
}
