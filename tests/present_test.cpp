// When the drawing is shown: not per drawing call, but once a drawing run
// outlasts a frame, and always when the program waits for its key.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/display/display.h"
#include "platform/drawing/graphics.h"

// A display that only counts what the graphics layer asks of it.
namespace {
int presents = 0;
int waits = 0;
}  // namespace

namespace display {
bool open(const char*) { return true; }
void present(const uint8_t*, const Rgb*) { ++presents; }
int wait_key() {
    ++waits;
    return 0;
}
void close() {}
}  // namespace display

namespace {

void enter_graphics() {
    int16_t gd = 9, gm = 2;
    initgraph(&gd, &gm, "");
    presents = waits = 0;
}

TEST(Present, ShortDrawingIsShownOnlyWhenTheKeyIsAwaited) {
    enter_graphics();
    setbkcolor(7);
    cleardevice();
    for (int i = 0; i < 30; ++i) line(i, 0, 639 - i, 479);
    EXPECT_EQ(presents, 0);
    getch();
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(waits, 1);
    closegraph();
}

TEST(Present, DrawingLongerThanAFrameIsShownOnTheWay) {
    enter_graphics();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) bar(0, 0, 639, 479);
    EXPECT_GE(presents, 1);
    closegraph();
}

}  // namespace
