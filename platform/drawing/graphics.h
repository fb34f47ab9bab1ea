// The graphics and console operations both programs draw through
// (graphics.cpp).
#pragma once

#include <cstdint>

// Text justification values for settextjustify.
enum { LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2 };
enum { BOTTOM_TEXT = 0, TOP_TEXT = 2 };

// Enters graphics mode with the driver file EGAVGA.BGI of the current
// directory. On failure graphics mode is not entered and the next
// operation reports it and ends the process.
void initgraph(int16_t* graphdriver, int16_t* graphmode, const char* pathtodriver);
void closegraph();

// Font 0 is the built-in bitmap font; font 1 the stroked font of TRIP.CHR,
// which falls back to the bitmap font at size 1 when it can't be loaded.
void settextstyle(int font, int direction, int charsize);
void settextjustify(int horiz, int vert);
void setbkcolor(int colour);
void cleardevice();
void setcolor(int colour);
void line(int x1, int y1, int x2, int y2);
void bar(int left, int top, int right, int bottom);
// Of a text longer than a million characters (1 << 20) the rest is ignored.
void outtextxy(int x, int y, const char* text);

// Waits for one key, without echo, and returns its character (0 when the key
// gives none).
int getch();
