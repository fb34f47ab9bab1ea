// What ends the wait for "any key", decided once for every display: each
// display says what it saw in these terms, and the rule is applied here.
#pragma once

#include <cstdint>

namespace keys {

struct Press {
    // Shift, Ctrl, Alt, Super, AltGr and the lock keys: pressed alone, none
    // of them is the key a program waits for.
    bool modifier = false;
    // The automatic repeat of a key held down, which is not a new press.
    bool repeat = false;
    // The character the key types, 0 when it types none.
    int character = 0;
};

// Keys that change what other keys mean, or lock a state: Shift, Ctrl, Alt,
// Meta, Super, Hyper, AltGr (ISO_Level3_Shift), ISO_Level5_Shift,
// Mode_switch, the group keys and the lock keys. Pressed alone, none ends
// the wait. By an xkb keysym (X11, Wayland), by a Windows virtual key, and
// by a Linux key code (evdev's, linux/input-event-codes.h: a Wayland
// keyboard without a keymap, where only the keys' places are known).
bool is_modifier_keysym(uint32_t keysym);
bool is_modifier_virtual_key(uint32_t key);
bool is_modifier_key_code(uint32_t code);

// The character a key reports for the character it types: ASCII is itself,
// anything else none (0), on every display.
int character_of(unsigned long codepoint);

// Forgets any key seen before, as a display opens.
void reset();
// Takes in a key press a display saw, while drawing or in its wait.
void note(const Press& press);
// True once a key that ends the wait has been seen since the reset.
bool pressed();
// The character of that key (0 when it has none); the wait is over, so the
// next wait starts afresh.
int take();

}  // namespace keys
