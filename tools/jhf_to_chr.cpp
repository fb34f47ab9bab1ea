// Converts a Hershey font in James Hurt's .jhf format into the stroked
// font file the graphics layer reads (layout described in
// platform/drawing/stroke_font.cpp). Run at build time on the Roman Triplex glyphs
// of Debian's hershey-fonts-data (rowmant.jhf) to make TRIP.CHR.
//
//   jhf_to_chr <font.jhf> <output>
//
// A .jhf record is a 5-character glyph number, a 3-character vertex count N
// and N pairs of characters, each coordinate being its character minus 'R';
// the first pair is the glyph's left and right bounds and " R" lifts the
// pen. Long records may be wrapped over several lines. The y axis points
// down with the baseline at 9. The first 95 records are the printable
// characters 32..126, in order; later ones (the files carry a 96th,
// a degree sign) are checked and left out.
//
// Any failure prints a message, removes the output and exits with 1; the
// output is never left half written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/drawing/stroke_font.h"
#include "tools/output_file.h"

namespace {

constexpr int kFirstChar = 32;
constexpr int kGlyphCount = 95;  // ' ' .. '~'
constexpr int kJhfBaseline = 9;

struct Vertex {
    int x, y;  // font units, y up from the baseline
    bool draw;
};

struct JhfGlyph {
    int left, right;
    std::vector<Vertex> vertices;
};

const char* output_path = nullptr;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "jhf_to_chr: %s\n", why.c_str());
    if (output_path) discard_output(output_path);
    std::exit(1);
}

// A right-aligned decimal field; -1 when it is none.
int to_number(const std::string& field) {
    const size_t digits = field.find_first_not_of(' ');
    if (digits == std::string::npos || field.find_first_not_of("0123456789", digits) != std::string::npos) return -1;
    return std::atoi(field.c_str() + digits);
}

// Reads one record from text at pos, which is left after it.
JhfGlyph read_record(const std::string& text, size_t& pos, int index) {
    const std::string where = "record " + std::to_string(index + 1);
    // Line breaks may fall anywhere inside a record; they carry nothing.
    auto next_char = [&]() {
        while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
        if (pos >= text.size()) fail(where + " is cut short");
        const char c = text[pos++];
        if (c < ' ' || c > '~') fail(where + " holds a character that is not printable");
        return c;
    };
    std::string number;  // not needed, but a record starts with it
    for (int i = 0; i < 5; ++i) number += next_char();
    if (to_number(number) < 0) fail(where + ": glyph number '" + number + "' is not a number");
    std::string count;
    for (int i = 0; i < 3; ++i) count += next_char();
    const int vertices = to_number(count);
    if (vertices < 1) fail(where + ": vertex count '" + count + "' is not a positive number");

    JhfGlyph glyph;
    glyph.left = next_char() - 'R';
    glyph.right = next_char() - 'R';
    bool pen_down = false;
    for (int i = 1; i < vertices; ++i) {
        const char x = next_char(), y = next_char();
        if (x == ' ' && y == 'R') {
            pen_down = false;
            continue;
        }
        glyph.vertices.push_back({x - 'R', kJhfBaseline - (y - 'R'), pen_down});
        pen_down = true;
    }
    if (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') fail(where + " runs on past its vertex count");
    return glyph;
}

std::vector<JhfGlyph> read_jhf(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(std::string("can't open ") + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail(std::string("can't read ") + path);
    std::vector<JhfGlyph> glyphs;
    size_t pos = 0;
    for (int i = 0; i < kGlyphCount; ++i) glyphs.push_back(read_record(text, pos, i));
    // The records after those used must be sound too: a damaged file is
    // damaged wherever it is.
    for (int i = kGlyphCount;; ++i) {
        while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
        if (pos == text.size()) break;
        read_record(text, pos, i);
    }
    return glyphs;
}

// Some Hershey glyphs carry bounds their strokes don't fit: 'J' of Roman
// Triplex has left = right = -8 while its strokes run from -6 to 6, so it
// would take no room and overlap its neighbours. Such a glyph gets bounds
// of its strokes' extent widened by the font's usual side bearing: the
// median gap between strokes and bounds over the glyphs that are sound.
void mend_bounds(std::vector<JhfGlyph>& glyphs) {
    auto extent = [](const JhfGlyph& g, int& low, int& high) {
        low = high = g.vertices[0].x;
        for (const Vertex& v : g.vertices) {
            low = std::min(low, v.x);
            high = std::max(high, v.x);
        }
    };
    std::vector<int> bearings;
    for (const JhfGlyph& g : glyphs) {
        if (g.vertices.empty()) continue;
        int low, high;
        extent(g, low, high);
        if (low >= g.left && high <= g.right) {
            bearings.push_back(low - g.left);
            bearings.push_back(g.right - high);
        }
    }
    if (bearings.empty()) fail("no glyph has strokes inside its bounds");
    std::nth_element(bearings.begin(), bearings.begin() + bearings.size() / 2, bearings.end());
    const int bearing = bearings[bearings.size() / 2];
    for (JhfGlyph& g : glyphs) {
        if (g.vertices.empty()) continue;
        int low, high;
        extent(g, low, high);
        if (low < g.left || high > g.right) {
            g.left = low - bearing;
            g.right = high + bearing;
        }
    }
}

void put_u16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(uint8_t(value & 0xff));
    out.push_back(uint8_t(value >> 8));
}

bool fits_signed_byte(int v) { return v >= -128 && v <= 127; }

std::vector<uint8_t> font_file(const std::vector<JhfGlyph>& glyphs) {
    // The capitals' top is taken from 'H', whose flat top has no overshoot.
    const JhfGlyph& h = glyphs['H' - kFirstChar];
    if (h.vertices.empty()) fail("'H' has no strokes to measure the capitals by");
    int cap_top = h.vertices[0].y, top = 0, bottom = 0;
    for (const Vertex& v : h.vertices) cap_top = std::max(cap_top, v.y);
    size_t points = 0;
    for (const JhfGlyph& g : glyphs) {
        if (g.left > g.right || !fits_signed_byte(g.left) || !fits_signed_byte(g.right))
            fail("a glyph's bounds are reversed or out of range");
        for (const Vertex& v : g.vertices) {
            top = std::max(top, v.y);
            bottom = std::min(bottom, v.y);
        }
        points += g.vertices.size();
    }
    if (cap_top <= 0 || !fits_signed_byte(top) || !fits_signed_byte(bottom)) fail("metrics out of range");
    const size_t size =
        stroke_font::kHeaderSize + stroke_font::kGlyphEntrySize * glyphs.size() + stroke_font::kPointSize * points;
    if (points > 0xffff || size > stroke_font::kMaxFileSize) fail("too many points for the font file");

    std::vector<uint8_t> out(stroke_font::kSignature, stroke_font::kSignature + sizeof stroke_font::kSignature);
    put_u16(out, stroke_font::kVersion);
    put_u16(out, points);
    out.push_back(uint8_t(kFirstChar));
    out.push_back(uint8_t(glyphs.size()));
    out.push_back(uint8_t(int8_t(cap_top)));
    out.push_back(uint8_t(int8_t(top)));
    out.push_back(uint8_t(int8_t(bottom)));
    size_t start = 0;
    for (const JhfGlyph& g : glyphs) {
        out.push_back(uint8_t(int8_t(g.left)));
        out.push_back(uint8_t(int8_t(g.right)));
        put_u16(out, start);
        put_u16(out, g.vertices.size());
        start += g.vertices.size();
    }
    for (const JhfGlyph& g : glyphs)
        for (const Vertex& v : g.vertices) {
            out.push_back(uint8_t(int8_t(v.x)));
            out.push_back(uint8_t(int8_t(v.y)));
            out.push_back(v.draw ? 1 : 0);
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: jhf_to_chr <font.jhf> <output>\n");
        return 1;
    }
    // Set first, so that no failure leaves an earlier build's output behind.
    output_path = argv[2];
    std::vector<JhfGlyph> glyphs = read_jhf(argv[1]);
    mend_bounds(glyphs);
    const std::vector<uint8_t> bytes = font_file(glyphs);
    std::string why;
    if (!write_output(output_path, bytes, why)) fail(std::string(output_path) + " " + why);
    return 0;
}
