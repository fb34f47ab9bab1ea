// The one classification of keys: which keysyms, Windows virtual keys and
// Linux key codes are modifiers (left waiting on), and the rule that ends
// the wait.
#include "platform/display/keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The name serves only the failure messages; the value may be a keysym or a Linux key code,
// depending on the test.
struct Key {
    const char* name;
    uint32_t value;
};

// Modifier keysyms do not form one block: Shift_L to Hyper_R are adjacent, the ISO ones lie lower,
// and Mode_switch, Num_Lock and Scroll_Lock stand apart. A check of a single range would therefore
// miss some of them.
TEST(Keys, EveryModifierKeysymIsOne) {
    const Key modifiers[] = {
        {"Shift_L", XKB_KEY_Shift_L},
        {"Shift_R", XKB_KEY_Shift_R},
        {"Control_L", XKB_KEY_Control_L},
        {"Control_R", XKB_KEY_Control_R},
        {"Caps_Lock", XKB_KEY_Caps_Lock},
        {"Shift_Lock", XKB_KEY_Shift_Lock},
        {"Meta_L", XKB_KEY_Meta_L},
        {"Meta_R", XKB_KEY_Meta_R},
        {"Alt_L", XKB_KEY_Alt_L},
        {"Alt_R", XKB_KEY_Alt_R},
        {"Super_L", XKB_KEY_Super_L},
        {"Super_R", XKB_KEY_Super_R},
        {"Hyper_L", XKB_KEY_Hyper_L},
        {"Hyper_R", XKB_KEY_Hyper_R},
        {"ISO_Lock", XKB_KEY_ISO_Lock},
        {"ISO_Level2_Latch", XKB_KEY_ISO_Level2_Latch},
        {"ISO_Level3_Shift (AltGr)", XKB_KEY_ISO_Level3_Shift},
        {"ISO_Level3_Latch", XKB_KEY_ISO_Level3_Latch},
        {"ISO_Level3_Lock", XKB_KEY_ISO_Level3_Lock},
        {"ISO_Level5_Shift", XKB_KEY_ISO_Level5_Shift},
        {"ISO_Level5_Latch", XKB_KEY_ISO_Level5_Latch},
        {"ISO_Level5_Lock", XKB_KEY_ISO_Level5_Lock},
        {"Mode_switch", XKB_KEY_Mode_switch},
        {"ISO_Group_Shift", XKB_KEY_ISO_Group_Shift},
        {"ISO_Group_Latch", XKB_KEY_ISO_Group_Latch},
        {"ISO_Group_Lock", XKB_KEY_ISO_Group_Lock},
        {"ISO_Next_Group", XKB_KEY_ISO_Next_Group},
        {"ISO_Next_Group_Lock", XKB_KEY_ISO_Next_Group_Lock},
        {"ISO_Prev_Group", XKB_KEY_ISO_Prev_Group},
        {"ISO_Prev_Group_Lock", XKB_KEY_ISO_Prev_Group_Lock},
        {"ISO_First_Group", XKB_KEY_ISO_First_Group},
        {"ISO_Last_Group_Lock", XKB_KEY_ISO_Last_Group_Lock},
        {"Num_Lock", XKB_KEY_Num_Lock},
        {"Scroll_Lock", XKB_KEY_Scroll_Lock},
    };
    for (const Key& k : modifiers) EXPECT_TRUE(keys::is_modifier_keysym(k.value)) << k.name;
    // Their neighbours in the keysym space, and the keys a user ends with.
    const Key others[] = {
        {"a", XKB_KEY_a},
        {"Return", XKB_KEY_Return},
        {"Escape", XKB_KEY_Escape},
        {"F1", XKB_KEY_F1},
        {"F35", XKB_KEY_F35},
        {"Left", XKB_KEY_Left},
        {"space", XKB_KEY_space},
        {"EuroSign", XKB_KEY_EuroSign},
        {"Delete", XKB_KEY_Delete},
        {"Pause", XKB_KEY_Pause},
        {"Sys_Req", XKB_KEY_Sys_Req},
        {"Menu", XKB_KEY_Menu},
        {"Multi_key", XKB_KEY_Multi_key},
        {"KP_Space", XKB_KEY_KP_Space},
        {"ISO_Left_Tab", XKB_KEY_ISO_Left_Tab},
        {"NoSymbol", XKB_KEY_NoSymbol},
    };
    // Several of these sit right beside a modifier and catch a range that is one too wide: F35 is
    // 0xffe0 and Shift_L 0xffe1, while Pause and Sys_Req enclose Scroll_Lock at 0xff14.
    for (const Key& k : others) EXPECT_FALSE(keys::is_modifier_keysym(k.value)) << k.name;
}

// The codes stand as numbers because the Windows names are not in the Linux headers used here.
// Among those that must be refused, 0x13 lies between two modifiers, 0x12 and 0x14, and 0x5d
// directly follows 0x5c.
TEST(Keys, EveryModifierVirtualKeyIsOne) {
    // VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_LWIN, VK_RWIN, VK_NUMLOCK,
    // VK_SCROLL, VK_LSHIFT .. VK_RMENU.
    for (uint32_t key :
         {0x10u, 0x11u, 0x12u, 0x14u, 0x5bu, 0x5cu, 0x90u, 0x91u, 0xa0u, 0xa1u, 0xa2u, 0xa3u, 0xa4u, 0xa5u})
        EXPECT_TRUE(keys::is_modifier_virtual_key(key)) << std::hex << key;
    // VK_PAUSE, VK_ESCAPE, VK_SPACE, 'A', VK_APPS, VK_F1, VK_RETURN, VK_TAB.
    for (uint32_t key : {0x13u, 0x1bu, 0x20u, 0x41u, 0x5du, 0x70u, 0x0du, 0x09u, 0x00u})
        EXPECT_FALSE(keys::is_modifier_virtual_key(key)) << std::hex << key;
}

// Where a Wayland keyboard comes without a keymap.
TEST(Keys, EveryModifierKeyCodeIsOne) {
    // These are the kernel's own codes, which are 8 lower than the keycodes XKB uses for the same
    // keys, so the two must not be mixed.
    const Key modifiers[] = {
        {"KEY_LEFTSHIFT", KEY_LEFTSHIFT}, {"KEY_RIGHTSHIFT", KEY_RIGHTSHIFT}, {"KEY_LEFTCTRL", KEY_LEFTCTRL},
        {"KEY_RIGHTCTRL", KEY_RIGHTCTRL}, {"KEY_LEFTALT", KEY_LEFTALT},       {"KEY_RIGHTALT (AltGr)", KEY_RIGHTALT},
        {"KEY_LEFTMETA", KEY_LEFTMETA},   {"KEY_RIGHTMETA", KEY_RIGHTMETA},   {"KEY_CAPSLOCK", KEY_CAPSLOCK},
        {"KEY_NUMLOCK", KEY_NUMLOCK},     {"KEY_SCROLLLOCK", KEY_SCROLLLOCK},
    };
    // The codes are scattered among ordinary keys. Left Alt, for instance, is 56, between the
    // keypad asterisk at 55 and the space bar at 57.
    for (const Key& k : modifiers) EXPECT_TRUE(keys::is_modifier_key_code(k.value)) << k.name;
    // Their neighbours, and the keys a user ends with.
    const Key others[] = {
        {"KEY_RESERVED", KEY_RESERVED},
        {"KEY_ESC", KEY_ESC},
        {"KEY_ENTER", KEY_ENTER},
        {"KEY_A", KEY_A},
        {"KEY_Z", KEY_Z},
        {"KEY_SLASH", KEY_SLASH},
        {"KEY_KPASTERISK", KEY_KPASTERISK},
        {"KEY_SPACE", KEY_SPACE},
        {"KEY_F1", KEY_F1},
        {"KEY_KP7", KEY_KP7},
        {"KEY_KPENTER", KEY_KPENTER},
        {"KEY_SYSRQ", KEY_SYSRQ},
        {"KEY_HOME", KEY_HOME},
        {"KEY_COMPOSE", KEY_COMPOSE},
        {"KEY_LEFTBRACE", KEY_LEFTBRACE},
    };
    for (const Key& k : others) EXPECT_FALSE(keys::is_modifier_key_code(k.value)) << k.name;
}

// The list the window tests press, by name: each a modifier here too.
TEST(Keys, TheWindowTestsModifiersAreModifiers) {
    // MODIFIER_KEYS is a path set by the build. Reading the shared list here keeps it and the
    // classification from drifting apart: a key added there but unknown to is_modifier_keysym
    // fails this test.
    std::ifstream file(MODIFIER_KEYS);
    ASSERT_TRUE(file) << MODIFIER_KEYS;
    std::string line;
    int named = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name, where;
        // A usable line has at least two words, the keysym's name and where it applies. Blank
        // lines and single words fail the extraction and are skipped, as are lines starting with
        // #; name[0] is read only after a word was extracted, so it exists.
        if (!(fields >> name >> where) || name[0] == '#') continue;
        ++named;
        // Without flags the name must match exactly, capitals included; an unknown name gives
        // NoSymbol.
        const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        // Checked on its own, so that a misspelt name can be told from a real keysym that isn't
        // classed as a modifier.
        EXPECT_NE(sym, uint32_t(XKB_KEY_NoSymbol)) << name;
        EXPECT_TRUE(keys::is_modifier_keysym(sym)) << name;
        // Only these three words are accepted, so a misspelt one is reported here.
        EXPECT_TRUE(where == "all" || where == "xkb" || where == "bound") << name << ": " << where;
    }
    // If every line were skipped, the loop would check nothing and the test would pass without
    // this.
    EXPECT_GT(named, 0);
}

TEST(Keys, OnlyTheFirstKeyThatIsNoModifierOrRepeatEndsTheWait) {
    // The noted key is state shared by the whole process, so whatever came before has to be
    // dropped first.
    keys::reset();
    // The fields are whether the key is a modifier, whether it is a repeat, and its character.
    // Neither this key nor the repeated r may end the wait.
    keys::note({true, false, 0});
    keys::note({false, true, 'r'});
    EXPECT_FALSE(keys::pressed());
    keys::note({false, false, 'x'});
    // Comes while x is still waiting to be taken: it must neither replace x nor be queued behind
    // it.
    keys::note({false, false, 'y'});
    EXPECT_TRUE(keys::pressed());
    // take hands over the key and clears it, so pressed is false afterwards, whereas asking
    // pressed alone leaves the key in place.
    EXPECT_EQ(keys::take(), 'x');
    EXPECT_FALSE(keys::pressed());
}

}  // namespace
