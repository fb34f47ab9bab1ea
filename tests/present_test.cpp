// When the drawing is shown: not per drawing call, but once a drawing run
// outlasts a frame (16 ms), and always when the program waits for its key.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/display/display.h"
#include "platform/drawing/frame_clock.h"
#include "platform/drawing/graphics.h"

// A display that only counts what the graphics layer asks of it, and a
// clock that moves only when the test moves it.
namespace {
int presents = 0;
int waits = 0;
std::chrono::steady_clock::time_point now;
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

namespace frame_clock {
std::chrono::steady_clock::time_point now() { return ::now; }
}  // namespace frame_clock

namespace {

using std::chrono::milliseconds;

void enter_graphics() {
    int16_t gd = 9, gm = 2;
    initgraph(&gd, &gm, "");
    presents = waits = 0;
}

// However much is drawn, within a frame nothing is shown until the key is
// awaited.
TEST(Present, DrawingWithinAFrameIsShownOnlyWhenTheKeyIsAwaited) {
    enter_graphics();
    setbkcolor(7);
    cleardevice();
    for (int i = 0; i < 100; ++i) {
        line(i, 0, 639 - i, 479);
        bar(0, 0, 639, 479);
    }
    now += milliseconds(15);
    bar(0, 0, 639, 479);
    EXPECT_EQ(presents, 0);
    getch();
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(waits, 1);
    closegraph();
}

// Once a frame has passed since the picture was last shown, the next
// drawing shows it; the frame then starts again.
TEST(Present, DrawingIsShownOnceAFrameHasPassed) {
    enter_graphics();
    const struct {
        int ms;  // the clock moved before a screenful is drawn
        int presents;
    } steps[] = {{10, 0}, {6, 1}, {0, 1}, {15, 1}, {1, 2}, {100, 3}, {0, 3}};
    for (const auto& step : steps) {
        now += milliseconds(step.ms);
        bar(0, 0, 639, 479);
        EXPECT_EQ(presents, step.presents) << "after " << step.ms << " ms more";
    }
    closegraph();
}

}  // namespace
