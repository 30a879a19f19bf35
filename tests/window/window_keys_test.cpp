// The keys pressed in the window give the same key presses as the names the terminal's
// decoder and the key scripts use for them; printable characters are left to typed text.

#include "platform/host/window/window_keys.h"

#include <gtest/gtest.h>

#include "platform/common/key_presses.h"
#include "platform/common/typed_text.h"

namespace rumo::platform {
namespace {

TEST(WindowKeys, EachKeyIsTheMachinesKeyItStandsFor) {
    struct Case {
        SDL_Keycode key;
        std::uint16_t modifiers;
        const char* name;  // nullptr: the key comes as typed text, or not at all
    };
    // clang-format off
    const Case cases[] = {
        {SDLK_UP,        KMOD_NONE,   "up"},
        {SDLK_ESCAPE,    KMOD_NONE,   "esc"},
        {SDLK_KP_ENTER,  KMOD_NONE,   "enter"},
        {SDLK_BACKSPACE, KMOD_NONE,   "bs"},
        {SDLK_PAGEUP,    KMOD_LSHIFT, "shift-rolldown"},
        {SDLK_PAGEDOWN,  KMOD_NONE,   "rollup"},
        {SDLK_END,       KMOD_NONE,   "help"},
        {SDLK_HOME,      KMOD_RCTRL,  "ctrl-home"},
        {SDLK_F1,        KMOD_LSHIFT, "shift-f1"},
        {SDLK_F10,       KMOD_NONE,   "f10"},
        {SDLK_F11,       KMOD_LCTRL,  "ctrl-copy"},
        {SDLK_F12,       KMOD_LCTRL,  "stop"},
        {SDLK_PAUSE,     KMOD_NONE,   "stop"},
        {SDLK_DOWN,      KMOD_LALT | KMOD_LCTRL | KMOD_LSHIFT, "shift-grph-ctrl-down"},
        {SDLK_BACKSLASH, KMOD_LCTRL,  "stop"},
        {SDLK_c,         KMOD_LCTRL,  "ctrl-c"},
        // SHIFT does not change a letter typed with CTRL or Alt.
        {SDLK_a,         KMOD_LCTRL | KMOD_LSHIFT, "ctrl-a"},
        {SDLK_x,         KMOD_RALT,   "grph-x"},
        {SDLK_z,         KMOD_LALT | KMOD_LCTRL, "grph-ctrl-z"},
        {SDLK_a,         KMOD_NONE,   nullptr},
        {SDLK_a,         KMOD_LSHIFT, nullptr},
        {SDLK_1,         KMOD_LCTRL,  nullptr},
        {SDLK_BACKSLASH, KMOD_NONE,   nullptr},
        {SDLK_LSHIFT,    KMOD_LSHIFT, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "no key");
        const std::optional<KeyPress> key = windowKeyPress(c.key, c.modifiers);
        if (c.name == nullptr) {
            EXPECT_FALSE(key) << c.key;
        } else {
            EXPECT_EQ(key, keyPressByName(c.name)) << c.key;
        }
    }
}

TEST(WindowKeys, TypedTextGivesTheKeysOfItsCharacters) {
    struct Case {
        const char* text;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"a", {"a"}},
        {"A ~", {"A", "space", "~"}},
        {"\xC2\xA5", {"\\"}},              // the yen sign is the backslash key
        {"\xE3\x81\x82", {"x82", "xa0"}},  // あ: its Shift-JIS pair
        {"\xEF\xBD\xB1", {"xb1"}},         // half-width ｱ: one byte
        {"\xF0\x9F\x98\x80", {}},          // a character Shift-JIS lacks
        {"\xE3\x81"
         "b",
         {"b"}},  // a cut character gives nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<KeyPress> expected;
        for (const char* name : c.names) expected.push_back(*keyPressByName(name));
        EXPECT_EQ(typedTextKeyPresses(c.text), expected);
    }
}

}  // namespace
}  // namespace rumo::platform
