#include "platform/display/keys.h"

#include <cstddef>

namespace keys {
namespace {

bool seen = false;
int character = 0;

// The keysyms' values are fixed by the X protocol (xkbcommon-keysyms.h
// names them); written here so that a build without those headers (Windows)
// classifies the same.
struct Range {
    uint32_t first, last;
};
constexpr Range kModifierKeysyms[] = {
    {0xffe1, 0xffee},  // Shift_L, Shift_R, Control_L, Control_R, Caps_Lock, Shift_Lock, Meta_L, Meta_R,
                       // Alt_L, Alt_R, Super_L, Super_R, Hyper_L, Hyper_R
    {0xfe01, 0xfe13},  // ISO_Lock, the ISO_Level2/3/5 shifts, latches and locks, ISO_Group_Latch and
                       // _Lock, ISO_Next_/Prev_/First_/Last_Group and their locks
    {0xff7e, 0xff7f},  // Mode_switch (ISO_Group_Shift), Num_Lock
    {0xff14, 0xff14},  // Scroll_Lock
};

// Windows' virtual keys: VK_SHIFT, VK_CONTROL, VK_MENU (Alt; AltGr comes as
// Ctrl and Alt), VK_CAPITAL, VK_LWIN, VK_RWIN, VK_NUMLOCK, VK_SCROLL, and the
// left and right Shift, Ctrl and Alt.
constexpr Range kModifierVirtualKeys[] = {{0x10, 0x12}, {0x14, 0x14}, {0x5b, 0x5c}, {0x90, 0x91}, {0xa0, 0xa5}};

// Linux key codes: KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTALT,
// KEY_CAPSLOCK, KEY_NUMLOCK and KEY_SCROLLLOCK, KEY_RIGHTCTRL, KEY_RIGHTALT
// (AltGr), KEY_LEFTMETA and KEY_RIGHTMETA (Super).
constexpr Range kModifierKeyCodes[] = {{29, 29}, {42, 42}, {54, 54},   {56, 56},  {58, 58},
                                       {69, 70}, {97, 97}, {100, 100}, {125, 126}};

template <size_t N>
bool in(const Range (&ranges)[N], uint32_t value) {
    for (const Range& r : ranges)
        if (value >= r.first && value <= r.last) return true;
    return false;
}

}  // namespace

bool is_modifier_keysym(uint32_t keysym) { return in(kModifierKeysyms, keysym); }
bool is_modifier_virtual_key(uint32_t key) { return in(kModifierVirtualKeys, key); }
bool is_modifier_key_code(uint32_t code) { return in(kModifierKeyCodes, code); }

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
