// The build-time generators, make_driver and jhf_to_chr: they remake the
// build's run-time files from their sources, and a bad source or a failed
// write gives a message, a failing status and no output at all, neither
// part of a file nor an earlier run's.
// Runs in the build directory, next to the generated files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/picture.h"
#include "tests/temp_dir.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out) << path;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

struct Generator {
    const char* tool;
    const char* source;  // what the build makes its file from
    const char* made;    // that file, in the build directory
};

const Generator kDriver = {MAKE_DRIVER, DRIVER_DESCRIPTION, "EGAVGA.BGI"};
const Generator kFont = {JHF_TO_CHR, HERSHEY_TRIPLEX, "TRIP.CHR"};

// Runs the generator on source text in a directory of its own, the output
// going to out/made. prefix goes before the command (limits, traps).
struct Outcome {
    int status;
    std::string errors;
    bool output_exists;
    std::vector<std::string> left_in_out;  // whatever is in out/ afterwards
    std::string output;
};

Outcome generate(const Generator& g, const std::string& source, const std::string& prefix = "",
                 bool earlier_output = true) {
    TempDir dir("generators_test");
    if (!dir.made()) return {-1, "no temporary directory", false, {}, ""};
    std::filesystem::create_directory(dir.file("out"));
    write_text(dir.file("source"), source);
    const std::string out = dir.file("out/") + g.made;
    if (earlier_output) write_text(out, "an earlier run's output");
    // Messages come through a pipe, which a file size limit leaves alone.
    const RunResult result = run(prefix + " exec " + g.tool + " '" + dir.file("source") + "' '" + out + "' 2>&1");
    Outcome outcome;
    outcome.status = result.status;
    outcome.errors = result.out;
    outcome.output_exists = std::filesystem::exists(out);
    outcome.left_in_out = entries(dir.file("out"));
    outcome.output = read_text(out);
    return outcome;
}

TEST(Generators, RemakeTheBuildsFiles) {
    for (const Generator& g : {kDriver, kFont}) {
        SCOPED_TRACE(g.tool);
        const std::string source = read_text(g.source);
        ASSERT_FALSE(source.empty()) << g.source;
        const Outcome run = generate(g, source);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, read_text(g.made));
    }
    // Records in .jhf files may be wrapped over several lines.
    std::ifstream in(HERSHEY_TRIPLEX);
    std::string line, wrapped;
    while (std::getline(in, line))
        for (size_t at = 0; at < line.size(); at += 72) wrapped += line.substr(at, 72) + "\n";
    const Outcome run = generate(kFont, wrapped);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, read_text("TRIP.CHR"));
}

// source with the first occurrence of what replaced by with.
std::string with(std::string source, const std::string& what, const std::string& replacement) {
    const size_t at = source.find(what);
    return at == std::string::npos ? "(" + what + " not found)" : source.replace(at, what.size(), replacement);
}

TEST(Generators, BadSourcesFailWithAMessageAndNoOutput) {
    const std::string driver = read_text(DRIVER_DESCRIPTION), font = read_text(HERSHEY_TRIPLEX);
    ASSERT_FALSE(driver.empty());
    ASSERT_FALSE(font.empty());
    const size_t second_line = font.find('\n') + 1;
    struct Case {
        const Generator& generator;
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {kDriver, "empty", ""},
        {kDriver, "a word after the driver number", with(driver, "driver    9", "driver 9 VGA")},
        {kDriver, "a number after the mode", with(driver, "mode    2       640    480     16", "mode 2 640 480 16 1")},
        {kDriver, "a colour's name not commented out", with(driver, "00  # black", "00 black")},
        {kDriver, "a number out of range", with(driver, "colour    15     FF", "colour    15     100")},
        {kDriver, "colours out of order", with(driver, "colour    1 ", "colour    2 ")},
        {kDriver, "an unknown keyword", driver + "palette 1\n"},
        {kDriver, "no driver line", with(driver, "driver    9", "")},
        {kFont, "empty", ""},
        {kFont, "first lines only", font.substr(0, font.find('\n', second_line + 200))},
        {kFont, "count not a number", font.substr(0, second_line) + " 3214 x4" + font.substr(second_line + 8)},
        {kFont, "glyph number not a number", font.substr(0, second_line) + "  x21" + font.substr(second_line + 5)},
        {kFont, "record longer than its count", font.substr(0, second_line - 1) + "JZ" + font.substr(second_line - 1)},
        {kFont, "a damaged record after those used", font + "99999  9MWRMNV\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.generator.tool) + ", " + c.name);
        const Outcome run = generate(c.generator, c.source);
        EXPECT_NE(run.status, 0);
        EXPECT_FALSE(run.errors.empty());
        EXPECT_FALSE(run.output_exists) << "an earlier output must not survive";
        EXPECT_TRUE(run.left_in_out.empty());
    }
}

// No room for a single byte (the file size limit, with its signal ignored,
// makes every write fail), or an output that is no file: no part of a file
// is left, and what is not a file is left alone.
TEST(Generators, FailedWritesLeaveNoFile) {
    for (const Generator& g : {kDriver, kFont}) {
        SCOPED_TRACE(g.tool);
        const std::string source = read_text(g.source);
        for (bool earlier : {false, true}) {
            const Outcome run = generate(g, source, "trap '' XFSZ; ulimit -f 0;", earlier);
            EXPECT_NE(run.status, 0);
            EXPECT_NE(run.errors.find("can't be written"), std::string::npos) << run.errors;
            EXPECT_TRUE(run.left_in_out.empty()) << run.left_in_out.size() << " files left";
        }
        TempDir dir("generators_test");
        ASSERT_TRUE(dir.made());
        std::filesystem::create_directory(dir.file("made"));
        const std::string command = std::string(g.tool) + " " + g.source + " '" + dir.file("made") + "' 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0);
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("made")));
    }
}

}  // namespace
