#pragma once
// The keys typed into the page as the machine's key presses: the window's keys, by the names
// the page's keyboard events give them (STOP is CTRL+\, F12 or Pause, COPY is F11, GRPH is
// Alt, HELP is End, ROLL UP is Page Down and ROLL DOWN is Page Up, HOME/CLR is Home), and text
// typed or composed by an input method as the Japanese front end delivers it
// (platform/common/typed_text.h). A letter typed with CTRL or Alt is a key, by its letter.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/browser/page_link.h"
#include "platform/common/keyboard_bios.h"

namespace rumo::platform {

// The modifier bits of a key record.
namespace page_modifier {
inline constexpr std::uint8_t kShift = 0x01;
inline constexpr std::uint8_t kCtrl = 0x02;
inline constexpr std::uint8_t kAlt = 0x04;
}  // namespace page_modifier

// The key press of a key by its name in a keyboard event ("ArrowUp", "Escape", "F11", or "a".."z"
// with CTRL or Alt), or nothing for a key that is none of the machine's or comes as text.
std::optional<KeyPress> pageKeyPress(std::string_view name, std::uint8_t modifiers);

// The key presses of one record of the page's key ring.
std::vector<KeyPress> pageKeyPresses(const PageKeyRecord& record);

}  // namespace rumo::platform
