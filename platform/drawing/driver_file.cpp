/*
 * Converts between the bytes of a driver file and a Driver. load gets the bytes from
 * read_run_time_file and hands them to parse, which checks the signature, version, counts and
 * total size before it touches the modes and palette; encode writes the same layout back.
 * find_mode looks a mode up by number, and parse uses it to refuse a number that occurs twice.
 */
#include "platform/drawing/driver_file.h"

#include <cstring>
#include <new>

#include "platform/drawing/run_time_file.h"

namespace driver_file {
namespace {

constexpr char kSignature[8] = {'S', 'C', 'R', 'K', 'D', 'R', 'V', '\0'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kModeSize = 8;
constexpr size_t kColourSize = 3;

// Low byte first: 0x80 0x02 gives 0x0280, or 640.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

bool valid_mode(const Mode& m, size_t palette_size) {
    return m.width >= 1 && m.width <= 4096 && m.height >= 1 && m.height <= 4096 &&
           m.colours >= 2 && m.colours <= palette_size;
}

}  // namespace

bool parse(const uint8_t* data, size_t size, Driver& driver) {
    if (size < kHeaderSize || std::memcmp(data, kSignature, sizeof kSignature) != 0) return false;
    if (get16(data + 8) != kVersion) return false;
    size_t mode_count = get16(data + 12), palette_size = get16(data + 14);
    if (mode_count < 1 || mode_count > kMaxModes) return false;
    if (palette_size < 1 || palette_size > kMaxColours) return false;
    // The exact match lets the loops below read without bounds checks: 1 mode and 16 colours take
    // 16 + 8 + 48 = 72 bytes.
    if (size != kHeaderSize + kModeSize * mode_count + kColourSize * palette_size) return false;

    // Filled aside, so that driver keeps its old contents when a mode is refused or memory runs
    // out.
    Driver parsed;
    parsed.number = get16(data + 10);
    const uint8_t* p = data + kHeaderSize;
    for (size_t i = 0; i < mode_count; ++i, p += kModeSize) {
        Mode m{get16(p), get16(p + 2), get16(p + 4), get16(p + 6)};
        if (!valid_mode(m, palette_size) || find_mode(parsed, m.number)) return false;
        parsed.modes.push_back(m);
    }
    for (size_t i = 0; i < palette_size; ++i, p += kColourSize) parsed.palette.push_back({p[0], p[1], p[2]});
    driver = std::move(parsed);
    return true;
}

std::vector<uint8_t> encode(const Driver& driver) {
    std::vector<uint8_t> out(kSignature, kSignature + sizeof kSignature);
    put16(out, kVersion);
    put16(out, driver.number);
    put16(out, uint16_t(driver.modes.size()));
    put16(out, uint16_t(driver.palette.size()));
    for (const Mode& m : driver.modes) {
        put16(out, m.number);
        put16(out, m.width);
        put16(out, m.height);
        put16(out, m.colours);
    }
    for (const Rgb& c : driver.palette) out.insert(out.end(), {c.r, c.g, c.b});
    return out;
}

bool load(const char* path, Driver& driver, const char*& why) {
    FileBytes bytes;
    // A file over kMaxSize arrives as kMaxSize + 1 bytes, a size parse always refuses.
    if (!read_run_time_file(path, kMaxSize, bytes, why)) return false;
    try {
        if (!parse(bytes.data.get(), bytes.size, driver)) {
            why = "is not a valid driver file";
            return false;
        }
    } catch (const std::bad_alloc&) {
        why = "could not be read: out of memory";
        return false;
    }
    return true;
}

// The pointer leads into driver.modes, so it lasts only as long as that vector is left unchanged.
const Mode* find_mode(const Driver& driver, int number) {
    for (const Mode& m : driver.modes)
        if (m.number == number) return &m;
    return nullptr;
}

}  // namespace driver_file
