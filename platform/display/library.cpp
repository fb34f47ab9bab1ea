#include "platform/display/library.h"

#include <dlfcn.h>

#include <cstring>

namespace libraries {

Library::Library(Named named)
    : named_(named), handle_(dlopen(named.file, RTLD_LAZY | RTLD_LOCAL)), complete_(handle_ != nullptr) {
    if (handle_) return;
    // The loader's message ends with the system's reason; a file that is
    // not there is a package not installed, any other reason is told.
    const char* error = dlerror();
    const char* reason = error ? std::strrchr(error, ':') : nullptr;
    if (reason && !std::strstr(reason, "No such file")) reason_ = reason + (reason[1] == ' ' ? 2 : 1);
}

void* Library::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

bool Library::complete(std::string& why) const {
    if (complete_) return true;
    const std::string package = named_.package;
    if (!handle_ && reason_.empty()) why = "the package " + package + " is not installed";
    else if (!handle_)
        why = std::string(named_.file) + " from the package " + package + " can't be loaded: " + reason_;
    else
        why = "the package " + package + " installed is too old";
    return false;
}

}  // namespace libraries
