// Reading the files the programs take from the current directory. They are
// untrusted: only regular files are read, and never more than a cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads up to max_size + 1 bytes of path into bytes, so that a caller can
// tell a file too large from one that fits. False when path is missing, not
// a regular file (a directory, a FIFO: never waited on) or unreadable; then
// why says which, in words that follow the file's name.
bool read_run_time_file(const char* path, size_t max_size, std::vector<uint8_t>& bytes, std::string& why);
