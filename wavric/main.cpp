// wavric: the sine and the cosine over four periods, each in its own sunken
// panel with a raised title strip, engraved axes and a shadowed trace.
//
// Every single-precision local is a store that rounds: products, sums and
// the quotient are formed in double and rounded only where assigned. The
// picture depends on exactly that, point by point.
#include <cmath>
#include <cstdint>

#include "screenkit/buttonbox.h"
#include "platform/drawing/graphics.h"

int main() {
    const double pi = 3.141592653589793;
    const float degrees = 180.0f;
    const double xstep = 0.42;

    int16_t gd = 9, gm = 2;
    int16_t amp = 100;
    int16_t sincx = 21, sincy = 133;
    int16_t coscx = 21, coscy = 373;
    int16_t theta;
    float ang, c, s;
    float cx = 0.0f, sx = 0.0f;
    int16_t cy = 100, sy = 0;
    int16_t cospx = 0, cospy = 100;
    int16_t sinpx = 0, sinpy = 0;

    initgraph(&gd, &gm, "");

    settextstyle(1, 0, 2);
    settextjustify(1, 1);
    setbkcolor(7);
    cleardevice();

    ButtonBox(1, 1, 639, 239, 1);
    ButtonBox(1, 241, 639, 479, 1);
    ButtonBox(2, 2, 638, 25, 0);
    ButtonBox(2, 242, 638, 265, 0);

    setcolor(15);
    outtextxy(321, 11, "Sine Wave");
    outtextxy(321, 251, "CoSine Wave");
    setcolor(8);
    outtextxy(320, 10, "Sine Wave");
    outtextxy(320, 250, "CoSine Wave");

    line(20, 27, 20, 237);
    line(20, 267, 20, 477);
    line(10, 132, 630, 132);
    line(10, 372, 630, 372);
    setcolor(15);
    line(21, 27, 21, 237);
    line(21, 267, 21, 477);
    line(10, 133, 630, 133);
    line(10, 373, 630, 373);

    for (theta = 0; theta < 1440; theta++) {
        ang = float(double(theta) * pi / double(degrees));
        c = float(std::cos(double(ang)));
        s = float(std::sin(double(ang)));
        cx = float(double(cx) + xstep);
        cy = int16_t(double(amp) * double(c));
        sx = float(double(sx) + xstep);
        sy = int16_t(double(amp) * double(s));

        setcolor(15);
        line(coscx + cospx, coscy - cospy, int16_t(double(coscx) + double(cx)), coscy - cy);
        line(sincx + sinpx, sincy - sinpy, int16_t(double(sincx) + double(sx)), sincy - sy);
        setcolor(8);
        line(coscx + cospx + 1, coscy - cospy + 1, int16_t(double(coscx) + double(cx) + 1), coscy - cy + 1);
        line(sincx + sinpx + 1, sincy - sinpy + 1, int16_t(double(sincx) + double(sx) + 1), sincy - sy + 1);

        cospy = cy;
        cospx = int16_t(cx);
        sinpx = int16_t(sx);
        sinpy = sy;
    }

    getch();
    closegraph();
    return 0;
}
