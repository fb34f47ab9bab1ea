// A directory of a test's own, made fresh and removed with everything in it
// when it goes: tests running at once, from one checkout or several on one
// host, never meet each other's files.
#pragma once

#include <string>

struct TempDir {
    // Under $TMPDIR, or /tmp; the name starts with prefix.
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool made() const { return !path.empty(); }
    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string path;  // empty when it could not be made
};
