// Times display::present in the window: opens it as the programs do, on
// whatever $DISPLAY is, then presents ROUNDS pictures
// that differ from one another and prints the median and quartiles of one
// present, in milliseconds.
//
// usage: present_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display/x11.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::string why;
    if (!x11_window::open("present_bench", why)) {
        std::fprintf(stderr, "present_bench: %s\n", why.c_str());
        return 1;
    }
    // The default palette's colours; the frames are stripes that move.
    const Rgb palette[display::kColours] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                            {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                            {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                            {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    std::vector<uint8_t> frame(size_t(display::kWidth) * display::kHeight);
    std::vector<double> took;
    for (int round = -5; round < rounds; ++round) {
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i / 7 + size_t(round + 5)) % display::kColours);
        const auto start = std::chrono::steady_clock::now();
        x11_window::present(frame.data(), palette);
        const std::chrono::duration<double, std::milli> one = std::chrono::steady_clock::now() - start;
        if (round >= 0) took.push_back(one.count());
    }
    std::sort(took.begin(), took.end());
    auto at = [&](double q) { return took[size_t(q * double(took.size() - 1))]; };
    std::printf("median %.3f ms, quartiles %.3f to %.3f ms, over %d presents\n", at(0.5), at(0.25), at(0.75), rounds);
    x11_window::close();
    return 0;
}
