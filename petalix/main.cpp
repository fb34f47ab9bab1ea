// petalix: the four-petal rose r = a cos 2t, traced in dark grey on a white
// area inside a sunken frame under a raised title strip.
//
// Every single-precision local is a store that rounds: products and the
// quotient are formed in double and rounded only where assigned. The curve
// depends on exactly that, point by point.
#include <cmath>
#include <cstdint>

#include "screenkit/buttonbox.h"
#include "platform/drawing/graphics.h"

int main() {
    const double pi = 3.141592653589793;
    const float degrees = 180.0f;
    const float two = 2.0f;

    int16_t gd = 9, gm = 2;
    int16_t cx = 320, cy = 250;
    float amp = 120.0f;
    int16_t theta;
    float ang, func, c, s;
    int16_t x, y;
    int16_t px = 120, py = 0;

    initgraph(&gd, &gm, "");

    settextstyle(1, 0, 2);
    settextjustify(1, 1);
    setbkcolor(7);
    cleardevice();

    ButtonBox(100, 100, 540, 380, 1);
    ButtonBox(101, 101, 539, 125, 0);

    // White by the fill in force since initgraph.
    bar(102, 127, 538, 378);

    setcolor(15);
    outtextxy(321, 109, "Graph of r = a x COS(2 x t)");
    setcolor(8);
    outtextxy(320, 108, "Graph of r = a x COS(2 x t)");

    setcolor(8);
    for (theta = 0; theta <= 360; theta++) {
        ang = float(double(theta) * pi / double(degrees));
        func = float(std::cos(double(two) * double(ang)));
        c = float(double(func) * std::cos(double(ang)));
        s = float(double(func) * std::sin(double(ang)));
        x = int16_t(double(amp) * double(c));
        y = int16_t(double(amp) * double(s));
        setcolor(8);
        line(cx + px, cy - py, cx + x, cy - y);
        px = x;
        py = y;
    }

    getch();
    closegraph();
    return 0;
}
