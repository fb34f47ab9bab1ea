#include "screenkit/buttonbox.h"

#include "platform/drawing/graphics.h"

void ButtonBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t type) {
    int16_t c1, c2;
    if (type != 0) {
        c1 = 8;
        c2 = 15;
    } else {
        c1 = 15;
        c2 = 8;
    }
    setcolor(c1);
    line(x1, y1, x2, y1);
    line(x1, y1, x1, y2);
    setcolor(c2);
    line(x1, y2, x2, y2);
    // One below the top edge, so the top-right corner keeps the top colour.
    line(x2, y1 + 1, x2, y2);
}
