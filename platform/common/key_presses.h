#pragma once
// The machine's key presses by name, shared by the simulated machine's key scripts and the
// host terminal's decoder:
//   up down left right esc enter stop copy ctrl-c ctrl-s f1..f10, and further
//   tab bs space comma ins del home help rollup rolldown, and the shift keys on their own
//   (shift caps kana grph ctrl);
//   every printable ASCII character by itself ("a", "A", "!", ":"), with the key code and
//   SHIFT the machine's keyboard needs for it;
//   xHH for one byte HH that comes with no key of its own (as the Japanese input front end
//   delivers the bytes of a double-byte character);
//   the prefixes "shift-", "ctrl-" and "grph-" hold those keys down ("ctrl-up", "grph-esc",
//   "shift-f1"); CTRL with a letter gives the letter's control code.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/common/keyboard_bios.h"

namespace rumo::platform {

// The key code given to bytes that no key of the keyboard produces by itself.
inline constexpr std::uint8_t kNoKeyCode = 0xFF;

// The key that types a printable ASCII character (20h..7Eh), with SHIFT where needed.
std::optional<KeyPress> keyPressForCharacter(std::uint8_t character);

// The key press a name stands for, or nothing for an unknown name.
std::optional<KeyPress> keyPressByName(std::string_view name);

}  // namespace rumo::platform
