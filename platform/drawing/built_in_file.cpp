// The run-time files of a program that has no file system (a web page): the
// files built into it, looked up by name, in place of the current
// directory's. A file that was not built in is missing, in the desktop's
// words, so that the program goes on as it does there without that file.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/drawing/run_time_file.h"

namespace {

struct BuiltInFile {
    const char* name;
    const char* bytes;
    size_t size;
};

// Generated at build time: an entry {name, bytes, size} for each file.
const BuiltInFile kFiles[] = {
#include "built_in_files.inc"
    {nullptr, nullptr, 0},  // the end, also when no file is built in
};

}  // namespace

bool read_run_time_file(const char* path, size_t max_size, FileBytes& bytes, const char*& why) {
    const BuiltInFile* file = kFiles;
    while (file->name && std::strcmp(file->name, path) != 0) ++file;
    bytes.size = 0;
    bytes.data.reset();
    if (!file->name) {
        why = "not found in the current directory";
        return false;
    }
    // As from a file: one byte past the cap tells the caller it is too large.
    const size_t size = std::min(file->size, max_size + 1);
    bytes.data.reset(static_cast<uint8_t*>(std::malloc(size + 1)));
    if (!bytes.data) {
        why = "could not be read: out of memory";
        return false;
    }
    std::memcpy(bytes.data.get(), file->bytes, size);
    bytes.size = size;
    return true;
}
