#include "platform/drawing/program_name.h"

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace {

// From the executable's path: what the parent put in the command line can
// be anything.
std::string executable_name() {
    std::wstring path(32768, L'\0');  // the longest path Windows has
    path.resize(GetModuleFileNameW(nullptr, &path[0], DWORD(path.size())));
    std::wstring file = path.substr(path.find_last_of(L"\\/") + 1);
    if (file.size() > 4 && CompareStringOrdinal(file.c_str() + file.size() - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL)
        file.resize(file.size() - 4);
    std::string name(file.size() * 3, '\0');  // UTF-8 takes at most 3 bytes for each UTF-16 unit
    name.resize(size_t(
        WideCharToMultiByte(CP_UTF8, 0, file.data(), int(file.size()), &name[0], int(name.size()), nullptr, nullptr)));
    return name;
}

}  // namespace

const char* program_name() {
    static const std::string name = executable_name();
    return name.c_str();
}
#else
#include <errno.h>  // program_invocation_short_name

const char* program_name() { return program_invocation_short_name; }
#endif
