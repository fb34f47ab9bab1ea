// Both snapshot programs run with each of a table of damaged run-time files,
// made from the real ones, in a directory of their own. A damaged driver
// file gives the library's "not initialized" failure; a damaged font file
// gives the picture drawn without any font file, built-in font and all. No
// run crashes, hangs or takes memory for what the file claims: the runs
// have a few tens of megabytes of address space (child.h), and the huge
// file a gigabyte.
// Runs in the build directory, next to the programs and the real files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/child.h"
#include "tests/picture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kPrograms[] = {"wavric-snapshot", "petalix-snapshot"};
const char kNotInitialized[] = "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n";
// Far beyond any real file; sparse, so it costs no disk.
constexpr off_t kHugeSize = off_t(1) << 30;

// Puts something in the file's place.
using Maker = std::function<bool(const std::string& path)>;

struct Damage {
    std::string name;
    Maker make;
    // What the program's message says is wrong, after the file's name;
    // empty for a damaged content.
    std::string why = "";
};

Maker bytes(const Bytes& content) {
    return [content](const std::string& path) { return write_file(path, content); };
}
Bytes cut(const Bytes& b, size_t size) { return Bytes(b.begin(), b.begin() + size); }
Bytes patched(Bytes b, size_t at, const Bytes& patch) {
    std::copy(patch.begin(), patch.end(), b.begin() + at);
    return b;
}
Bytes le16(unsigned value) { return {uint8_t(value), uint8_t(value >> 8)}; }
unsigned get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
Bytes appended(Bytes b, const Bytes& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}
// The real file at its start, then a hole up to kHugeSize.
Maker huge(const Bytes& start) {
    return
        [start](const std::string& path) { return write_file(path, start) && truncate(path.c_str(), kHugeSize) == 0; };
}

// Things in the file's place that are not a regular file.
std::vector<Damage> not_files() {
    return {
        {"a directory", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; },
         "is not a regular file"},
        {"a FIFO nobody writes", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
         "is not a regular file"},
        {"a device", [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; },
         "is not a regular file"},
        {"a link to itself", [](const std::string& path) { return symlink(path.c_str(), path.c_str()) == 0; },
         "could not be opened: "},
        {"a file that can't be read",
         [](const std::string& path) { return symlink("/proc/self/mem", path.c_str()) == 0; }, "could not be read: "},
    };
}

class DamagedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        driver = read_file("EGAVGA.BGI");
        font = read_file("TRIP.CHR");
    }

    void SetUp() override {
        ASSERT_FALSE(driver.empty()) << "EGAVGA.BGI in the working directory";
        ASSERT_FALSE(font.empty()) << "TRIP.CHR in the working directory";
        ASSERT_TRUE(getcwd(build, sizeof build));
    }

    // Runs program in a fresh directory holding the real files, with the one
    // named replaced by what make puts there (nothing, when make is null).
    Ended run_with(const char* program, const char* file, const Maker& make) {
        std::string dir = ::testing::TempDir() + "damaged-XXXXXX";
        if (!mkdtemp(dir.data())) return Ended();
        bool ready = true;
        for (const char* real : {"EGAVGA.BGI", "TRIP.CHR"})
            if (std::string(real) != file)
                ready = ready && write_file(dir + "/" + real, real[0] == 'E' ? driver : font);
        if (make) ready = ready && make(dir + "/" + file);
        Ended ended;
        if (ready) ended = run_child(std::string(build) + "/" + program, dir);
        EXPECT_TRUE(ready) << "could not set up " << dir;
        std::system(("rm -rf '" + dir + "'").c_str());
        return ended;
    }

    static Bytes driver, font;
    char build[4096];
};

Bytes DamagedFiles::driver, DamagedFiles::font;

// Layout of the driver file: signature 8, version 2, driver 2, mode count 2,
// palette size 2, then 8 bytes a mode and 3 a colour.
TEST_F(DamagedFiles, DriverFileGivesTheNotInitializedFailure) {
    const Bytes& d = driver;
    const size_t modes = get16(d, 12), colours = get16(d, 14), palette = 16 + 8 * modes;
    ASSERT_EQ(d.size(), palette + 3 * colours);
    std::vector<Damage> cases = {
        {"missing", nullptr},
        {"wrong signature", bytes(patched(d, 0, {'X'}))},
        {"unknown version", bytes(patched(d, 8, {2, 0}))},
        {"more modes than the file holds", bytes(patched(d, 12, le16(modes + 1)))},
        {"mode count past any file", bytes(patched(d, 12, {0xff, 0xff}))},
        {"palette past the end", bytes(patched(d, 14, {0xff, 0xff}))},
        {"a byte after the palette", bytes(appended(d, {0}))},
        {"far larger than any driver file", huge(d)},
        {"no 640 x 480 16-colour mode 2", bytes(patched(d, 16, {3, 0}))},
        {"another driver", bytes(patched(d, 10, {4, 0}))},
    };
    // Cut at each field of the header, each mode and the palette's ends.
    for (size_t size : {size_t(0), size_t(4), size_t(8), size_t(10), size_t(12), size_t(14), size_t(16), palette - 4,
                        palette, palette + 3, d.size() - 1})
        cases.push_back({"cut to " + std::to_string(size) + " bytes", bytes(cut(d, size))});
    for (Damage& damage : not_files()) cases.push_back(damage);

    for (const char* program : kPrograms) {
        const Ended normal = run_with(program, "EGAVGA.BGI", bytes(d));
        ASSERT_TRUE(normal.exited && normal.status == 0) << program << " with the real files: " << normal.err;
        for (const Damage& damage : cases) {
            SCOPED_TRACE(std::string(program) + ", driver file " + damage.name);
            const Ended ended = run_with(program, "EGAVGA.BGI", damage.make);
            ASSERT_FALSE(ended.timed_out);
            ASSERT_TRUE(ended.exited) << "ended by a signal; stderr: " << ended.err;
            EXPECT_EQ(ended.status, 255);
            EXPECT_EQ(ended.out, kNotInitialized);
            // The file's name, then what was wrong with it, in words.
            const size_t named = ended.err.find("EGAVGA.BGI ");
            ASSERT_NE(named, std::string::npos) << ended.err;
            EXPECT_TRUE(std::islower((unsigned char)ended.err[named + 11])) << ended.err;
            if (!damage.why.empty()) {
                EXPECT_NE(ended.err.find("EGAVGA.BGI " + damage.why), std::string::npos) << ended.err;
            }
        }
    }
}

// Layout of the font file: signature 4, version 2, point count 2, first
// character, glyph count, three metrics, a 6-byte entry a glyph (left,
// right, first point 2, point count 2), then 3 bytes a point.
TEST_F(DamagedFiles, FontFileGivesTheBuiltInFont) {
    const Bytes& f = font;
    const size_t glyphs = f[9], table = 13, points = table + 6 * glyphs;
    ASSERT_EQ(f.size(), points + 3 * get16(f, 6));
    const size_t h = table + 6 * size_t('H' - f[8]);  // the glyph entry of 'H'
    const size_t h_point = points + 3 * get16(f, h + 2);
    std::vector<Damage> cases = {
        {"wrong signature", bytes(patched(f, 0, {'X'}))},
        {"unknown version", bytes(patched(f, 4, {2, 0}))},
        {"more glyphs than the file holds", bytes(patched(f, 9, {uint8_t(glyphs + 1)}))},
        {"point count past the end", bytes(patched(f, 6, {0xff, 0xff}))},
        {"a glyph's points start past the end", bytes(patched(f, h + 2, {0xf0, 0xff}))},
        {"a glyph's points run past the end", bytes(patched(f, table + 6 * (glyphs - 1) + 4, {0xff, 0xff}))},
        {"glyph point ranges overlap",
         bytes(patched(patched(f, h + 2, le16(get16(f, h + 2) - 1)), h + 4, le16(get16(f, h + 4) + 1)))},
        {"a stroke right of its glyph box", bytes(patched(f, h_point, {uint8_t(f[h + 1] + 1)}))},
        {"a stroke above the font's top", bytes(patched(f, h_point + 1, {uint8_t(f[11] + 1)}))},
        {"a byte after the points", bytes(appended(f, {0}))},
        {"far larger than any font file", huge(f)},
    };
    // Cut at each field of the header, the glyph table's ends, a glyph's
    // points and the last point.
    for (size_t size : {size_t(0), size_t(4), size_t(6), size_t(8), size_t(10), table, table + 6, points - 1, points,
                        h_point, f.size() - 1})
        cases.push_back({"cut to " + std::to_string(size) + " bytes", bytes(cut(f, size))});
    for (Damage& damage : not_files()) cases.push_back(damage);

    for (const char* program : kPrograms) {
        const Ended normal = run_with(program, "TRIP.CHR", bytes(f));
        const Ended missing = run_with(program, "TRIP.CHR", nullptr);
        ASSERT_TRUE(normal.exited && normal.status == 0) << program << " with the real files: " << normal.err;
        ASSERT_TRUE(missing.exited && missing.status == 0) << program << " without TRIP.CHR: " << missing.err;
        // What the built-in font looks like in place (font_fallback_test
        // checks that its titles are centred).
        const Picture fallback = decode_png(missing.out);
        ASSERT_EQ(fallback.width, 640);
        ASSERT_NE(fallback.colour, decode_png(normal.out).colour);
        EXPECT_NE(missing.err.find("TRIP.CHR not found in the current directory; using the built-in font"),
                  std::string::npos)
            << missing.err;
        for (const Damage& damage : cases) {
            SCOPED_TRACE(std::string(program) + ", font file " + damage.name);
            const Ended ended = run_with(program, "TRIP.CHR", damage.make);
            ASSERT_FALSE(ended.timed_out);
            ASSERT_TRUE(ended.exited) << "ended by a signal; stderr: " << ended.err;
            EXPECT_EQ(ended.status, 0) << ended.err;
            EXPECT_TRUE(decode_png(ended.out).colour == fallback.colour) << "not the built-in font's picture";
            // What is wrong with the file that is there, in words.
            const std::string why = damage.why.empty() ? "is not a valid font file" : damage.why;
            EXPECT_NE(ended.err.find("TRIP.CHR " + why), std::string::npos) << ended.err;
            EXPECT_NE(ended.err.find("; using the built-in font\n"), std::string::npos) << ended.err;
        }
    }
}

}  // namespace
