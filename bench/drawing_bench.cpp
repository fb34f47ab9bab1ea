// Benchmarks of the drawing core: both whole pictures, line and bar
// throughput, stroked and bitmap text. Run from the build directory, which
// holds EGAVGA.BGI and TRIP.CHR.
//
// Every benchmark also reports, per iteration, how many allocations were
// made and how many times the picture was presented: the drawing path must
// do neither per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display/display.h"
#include "platform/drawing/framebuffer.h"
#include "platform/display/png_file.h"
#include "platform/drawing/graphics.h"

// The programs' own main, compiled into this binary under other names
// (see CMakeLists.txt). The *_run variants are the whole program; the
// *_picture variants leave graphics mode open at their end, so once it is
// open their initgraph does nothing and what remains is the drawing alone.
int wavric_run();
int wavric_picture();
int petalix_run();
int petalix_picture();
void stay_in_graphics() {}

long allocation_count();  // allocations.cpp

namespace {

long presents = 0;

}  // namespace

// A display that shows nothing, so only the drawing is measured.
namespace display {

bool open(const char*) { return true; }
void present(const uint8_t*, const Rgb*) { ++presents; }
int wait_key() { return 0; }
void close() {}

}  // namespace display

namespace {

// Counts what the loop of one benchmark did, per iteration.
struct Tally {
    long allocations_before = allocation_count();
    long presents_before = presents;

    void report(benchmark::State& state) const {
        state.counters["allocs"] =
            benchmark::Counter(double(allocation_count() - allocations_before), benchmark::Counter::kAvgIterations);
        state.counters["presents"] =
            benchmark::Counter(double(presents - presents_before), benchmark::Counter::kAvgIterations);
    }
};

// Graphics mode as the programs have it after their set-up. The first
// settextstyle with font 1 reads TRIP.CHR; later ones do not.
void enter_graphics(int font, int size) {
    int16_t gd = 9, gm = 2;
    initgraph(&gd, &gm, "");
    settextstyle(font, 0, size);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    setbkcolor(7);
    cleardevice();
}

// What the snapshot's display does with the finished picture.
void png_snapshot(benchmark::State& state, int (*program)()) {
    enter_graphics(1, 2);
    program();
    Rgb palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : state)
        benchmark::DoNotOptimize(png_file::write(sink, framebuffer::pixels(), framebuffer::kWidth,
                                                 framebuffer::kHeight, palette, 16));
    std::fclose(sink);
}

struct Corners {
    int x1, y1, x2, y2;
};

// The drawing after the program's own set-up, as its main does it.
void picture(benchmark::State& state, int (*program)()) {
    enter_graphics(1, 2);
    Tally tally;
    for (auto _ : state) benchmark::DoNotOptimize(program());
    tally.report(state);
}

// The whole program: initgraph reading the driver file, the first
// settextstyle reading the font file, the drawing, closegraph.
void whole_run(benchmark::State& state, int (*program)()) {
    enter_graphics(1, 2);
    closegraph();
    Tally tally;
    for (auto _ : state) benchmark::DoNotOptimize(program());
    tally.report(state);
}

void lines(benchmark::State& state, Corners ends) {
    enter_graphics(0, 1);
    setcolor(15);
    Tally tally;
    for (auto _ : state) line(ends.x1, ends.y1, ends.x2, ends.y2);
    tally.report(state);
    state.SetItemsProcessed(state.iterations());
}

void bars(benchmark::State& state, Corners corners) {
    enter_graphics(0, 1);
    Tally tally;
    for (auto _ : state) bar(corners.x1, corners.y1, corners.x2, corners.y2);
    tally.report(state);
    long pixels = long(std::abs(corners.x2 - corners.x1) + 1) * (std::abs(corners.y2 - corners.y1) + 1);
    state.SetBytesProcessed(state.iterations() * pixels);
}

void text(benchmark::State& state, int font, int size, const char* characters) {
    enter_graphics(font, size);
    setcolor(8);
    Tally tally;
    for (auto _ : state) outtextxy(320, 250, characters);
    tally.report(state);
    state.SetItemsProcessed(state.iterations() * long(std::strlen(characters)));
}

constexpr const char* kTitle = "Graph of r = a x COS(2 x t)";

}  // namespace

BENCHMARK_CAPTURE(picture, wavric, wavric_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(picture, petalix, petalix_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(png_snapshot, wavric, wavric_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(png_snapshot, petalix, petalix_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(whole_run, wavric, wavric_run)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(whole_run, petalix, petalix_run)->Unit(benchmark::kMicrosecond);

// A step of a trace, the axes, and lines whose cost clipping must bound.
BENCHMARK_CAPTURE(lines, trace_step, Corners{21, 132, 22, 130});
BENCHMARK_CAPTURE(lines, horizontal_axis, Corners{10, 132, 630, 132});
BENCHMARK_CAPTURE(lines, vertical_axis, Corners{20, 27, 20, 237});
BENCHMARK_CAPTURE(lines, screen_diagonal, Corners{0, 0, 639, 479});
BENCHMARK_CAPTURE(lines, far_off_ends, Corners{-30000, -20000, 30000, 20000});
BENCHMARK_CAPTURE(lines, off_screen, Corners{-30000, -5, 30000, -5});

// Bytes are pixels: one palette index each.
BENCHMARK_CAPTURE(bars, petalix_area, Corners{102, 127, 538, 378});
BENCHMARK_CAPTURE(bars, whole_screen, Corners{0, 0, 639, 479});
BENCHMARK_CAPTURE(bars, character_cell, Corners{100, 100, 107, 107});

// Items are characters.
BENCHMARK_CAPTURE(text, stroked_size_2, 1, 2, kTitle);
BENCHMARK_CAPTURE(text, bitmap_size_1, 0, 1, kTitle);
BENCHMARK_CAPTURE(text, bitmap_size_2, 0, 2, kTitle);
