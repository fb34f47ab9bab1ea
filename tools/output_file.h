// A generator's output, written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes to a temporary file beside path and renames it over path
// once complete, so that no reader ever sees part of a file. On failure it
// leaves nothing: neither the temporary file nor an earlier output at path
// (see discard_output); why then says what went wrong. A path naming
// something other than a regular file is refused and left alone.
bool write_output(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why);

// Removes an earlier run's output after a failure, so that the build can't
// take it for this run's; only a regular file is removed.
void discard_output(const std::string& path);
