// Libraries loaded by name: what the program says when one is missing or
// lacks a call, naming the package that brings it.
#include "platform/display/library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/temp_dir.h"

namespace {

using Puts = int (*)(const char*);

// The C library is loaded already in a running program, and abs(-3) == 3 shows that the pointer
// found leads to the real function.
TEST(Library, CallsOfAnInstalledLibrary) {
    libraries::Library c({"libc.so.6", "libc6"});
    int (*absolute)(int) = nullptr;
    c.find("abs", absolute);
    std::string why;
    // Fatal, like the null check after it, so a failed lookup ends the test before the call
    // through the pointer.
    ASSERT_TRUE(c.complete(why)) << why;
    ASSERT_NE(absolute, nullptr);
    EXPECT_EQ(absolute(-3), 3);
}

TEST(Library, SaysWhichPackageIsMissingOrTooOld) {
    struct Case {
        libraries::Named named;
        const char* call;
        std::string expected;
    };
    const TempDir dir("library_test");
    ASSERT_TRUE(dir.made());
    // This file exists but holds plain text, so loading fails for a reason other than absence,
    // which the third case needs.
    const std::string not_one = dir.file("libnot-one.so.0");
    std::FILE* file = std::fopen(not_one.c_str(), "w");
    ASSERT_TRUE(file);
    std::fputs("not a library\n", file);
    std::fclose(file);
    const Case cases[] = {
        {{"libnothing-here.so.7", "libnothing-here7"}, "puts", "the package libnothing-here7 is not installed"},
        {{"libc.so.6", "libc6"}, "no_such_call_at_all", "the package libc6 installed is too old"},
        {{not_one.c_str(), "libnot-one0"}, "puts", not_one + " from the package libnot-one0 can't be loaded: "},
    };
    for (const Case& c : cases) {
        libraries::Library library(c.named);
        // Starts non-null, so the null check below proves that find() cleared it, even where no
        // library was loaded.
        Puts found = &std::puts;
        library.find(c.call, found);
        std::string why;
        EXPECT_FALSE(library.complete(why));
        EXPECT_EQ(found, nullptr);
        // Only the beginning is compared: the third message goes on after its colon with a reason
        // not fixed here.
        EXPECT_EQ(why.substr(0, c.expected.size()), c.expected);
    }
}

}  // namespace
