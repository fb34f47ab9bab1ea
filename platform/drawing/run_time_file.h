// Reading the files the programs take from the current directory. They are
// untrusted: only regular files are read, and never more than a cap. A web
// page has no file system: its reader takes the files built into it instead
// (built_in_file.cpp), alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// A file's bytes, taken from malloc: running out of memory is then a null
// pointer even where no exception can be thrown any more (once the C++
// runtime's reserve for them could not be allocated either, any throw ends
// the program, and libstdc++'s nothrow new throws inside).
struct FreeBytes {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
struct FileBytes {
    std::unique_ptr<uint8_t[], FreeBytes> data;
    size_t size = 0;
};

// Reads up to max_size + 1 bytes of path into bytes, so that a caller can
// tell a file too large from one that fits. False when path is missing, not
// a regular file (a directory, a FIFO: never waited on), unreadable, or
// there is no memory for it; then why says which, in words that follow the
// file's name.
bool read_run_time_file(const char* path, size_t max_size, FileBytes& bytes, const char*& why);
