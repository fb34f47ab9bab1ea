/*
 * Runs programs through the shell and turns the PNG they print into palette numbers for the tests.
 * take_snapshot() hands the output of run() to decode_png() and keeps the exit status beside the
 * picture, so a failed run still yields a Snapshot, with an empty picture if the output is no PNG.
 * The two file helpers stand apart from this path.
 */
#include "tests/picture.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/rgb_png.h"

namespace {

// The standard 16-colour VGA palette the driver file describes.
const uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                               0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

int colour_number(const uint8_t* rgb) {
    uint32_t v = uint32_t(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    for (int i = 0; i < 16; ++i)
        if (kPalette[i] == v) return i;
    return kNoColour;
}

}  // namespace

Picture decode_png(const std::string& bytes) {
    Picture picture;
    RgbImage image;
    if (!decode_rgb_png(bytes, image)) return picture;
    picture.width = image.width;
    picture.height = image.height;
    for (size_t i = 0; i < image.rgb.size(); i += 3) picture.colour.push_back(colour_number(&image.rgb[i]));
    return picture;
}

RunResult run(const std::string& command) {
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // The output is read to its end before this wait, since a program that prints more than the
    // pipe holds would block without a reader.
    int status = pclose(pipe);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

Snapshot take_snapshot(const std::string& program) {
    RunResult r = run("./" + program + "-snapshot");
    return {r.status, decode_png(r.out)};
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<uint8_t> read_file(const std::string& path) {
    // A file that can't be opened gives an empty vector, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
