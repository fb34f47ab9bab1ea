// The libraries a display loads by name as it opens, so that a run that
// never shows that display loads none of them; one way for every display,
// and messages that say which Debian package a missing library comes in.
#pragma once

#include <string>

namespace libraries {

// A library's file name, and the Debian package that installs it.
struct Named {
    const char* file;     // e.g. "libxcb.so.1"
    const char* package;  // e.g. "libxcb1"
};

// One library, opened as it is made; its calls are looked up by find, and
// complete tells whether all were there. A library once opened stays
// loaded for the run.
class Library {
public:
    explicit Library(Named named);
    // Sets `call` to the library's `name`; a missing one (or a library not
    // opened) leaves it null, and complete false.
    template <typename Call>
    void find(const char* name, Call& call) {
        call = reinterpret_cast<Call>(symbol(name));
        if (!call) complete_ = false;
    }
    // True when the library opened with every call looked up; otherwise
    // false, with why in the program's words, naming the package.
    bool complete(std::string& why) const;

private:
    void* symbol(const char* name) const;
    Named named_;
    void* handle_;
    bool complete_;
    std::string reason_;  // why the library could not be opened
};

}  // namespace libraries
