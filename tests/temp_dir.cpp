/*
 * The constructor sets path only once mkdtemp has made the directory, so the destructor deletes
 * nothing after a failure.
 */
#include "tests/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

TempDir::TempDir(const std::string& prefix) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's in pattern itself.
    if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (made()) std::filesystem::remove_all(path, ignored);
}
