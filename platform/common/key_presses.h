#pragma once
// The machine's key presses as every key source builds them: a key of the machine's keyboard
// with shift keys held (MachineKey and KeyModifiers), a printable character by the key that
// types it, CTRL with a letter, and a byte that comes with no key of its own (as the Japanese
// input front end delivers the bytes of a double-byte character). The host's terminal and
// window map their keys straight to these.
//
// Names stand for the same key presses in the simulated machine's key scripts:
//   up down left right esc enter stop copy ctrl-c ctrl-s f1..f10, and further
//   tab bs space comma ins del home help rollup rolldown, and the shift keys on their own
//   (shift caps kana grph ctrl);
//   every printable ASCII character by itself ("a", "A", "!", ":"), with the key code and
//   SHIFT the machine's keyboard needs for it;
//   xHH for one byte HH that comes with no key of its own;
//   the prefixes "shift-", "ctrl-" and "grph-" hold those keys down ("ctrl-up", "grph-esc",
//   "shift-f1"); CTRL with a letter gives the letter's control code.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/common/keyboard_bios.h"

namespace rumo::platform {

// The key code given to bytes that no key of the keyboard produces by itself.
inline constexpr std::uint8_t kNoKeyCode = 0xFF;

// The machine's keys that are not a printable character's key (those are typed by their
// character, keyPressForCharacter).
enum class MachineKey : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    Esc,
    Enter,
    Tab,
    Backspace,
    Space,
    Copy,
    Stop,
    Ins,
    Del,
    HomeClr,
    Help,
    RollUp,
    RollDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    // The shift keys on their own, as the keyboard reports them while the program is paused.
    Shift,
    Caps,
    Kana,
    Grph,
    Ctrl,
};

// The shift keys held down with a key.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool grph = false;
    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// A key with shift keys held: their bits join the shift state; SHIFT makes a small letter a
// capital and CTRL makes a letter its control code. STOP stays as it is, whatever is held: it
// goes to the STOP handler, not to the buffer.
KeyPress withModifiers(KeyPress key, KeyModifiers held);

KeyPress keyPressFor(MachineKey key, KeyModifiers held = {});
// The key that types a printable ASCII character (20h..7Eh), with SHIFT where the machine's
// layout needs it; nothing for any other byte.
std::optional<KeyPress> keyPressForCharacter(std::uint8_t character, KeyModifiers held = {});
// CTRL with a letter (a..z or A..Z): the letter's control code, on the letter's key.
KeyPress keyPressForControlLetter(char letter, KeyModifiers held = {});
// One byte that comes with no key of its own.
KeyPress keyPressForRawByte(std::uint8_t byte, KeyModifiers held = {});

// The key press a name stands for, or nothing for an unknown name.
std::optional<KeyPress> keyPressByName(std::string_view name);

}  // namespace rumo::platform
