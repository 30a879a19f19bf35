#pragma once
// Text typed on the host as the machine's key presses, for every key source that receives
// characters (the terminal's key decoder, the text typed into the window): an ASCII byte is
// the key that types it; a character beyond ASCII gives the machine's bytes as the Japanese
// input front end delivers them, half-width katakana one byte and every other character its
// Shift-JIS pair, each byte with no key of its own; a character Shift-JIS lacks gives nothing.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/common/keyboard_bios.h"

namespace rumo::platform {

// The key a host keyboard types as an ASCII byte (00h..7Fh): a printable character's key;
// CR and LF Enter, TAB Tab, BS and DEL Backspace, ESC Esc; 1Ch (CTRL+\) STOP; the other
// control codes CTRL with their letter; a byte no key types (00h, 1Dh..1Fh) with no key.
KeyPress keyPressForAsciiByte(std::uint8_t byte);

// Appends the key presses of one typed character.
void appendTypedCharacter(std::vector<KeyPress>& keys, char32_t codePoint);

// The key presses of typed UTF-8 text; a byte that starts no valid character gives nothing.
std::vector<KeyPress> typedTextKeyPresses(std::string_view utf8);

}  // namespace rumo::platform
