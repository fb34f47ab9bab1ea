#include "platform/display/keys.h"

namespace keys {
namespace {

bool seen = false;
int character = 0;

}  // namespace

int character_of(unsigned long codepoint) { return codepoint < 128 ? int(codepoint) : 0; }

void reset() {
    seen = false;
    character = 0;
}

// Only the first key counts: a program waits for one, and a key typed while
// it draws is the one that ends its wait.
void note(const Press& press) {
    if (seen || press.modifier || press.repeat) return;
    seen = true;
    character = press.character;
}

bool pressed() { return seen; }

int take() {
    const int key = character;
    reset();
    return key;
}

}  // namespace keys
