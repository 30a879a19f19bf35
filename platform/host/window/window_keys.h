#pragma once
// The keys pressed in the window as the machine's key presses: the same host keys for the
// machine's own as the terminal's (STOP is CTRL+\, F12 or Pause, COPY is F11, GRPH is Alt,
// HELP is End, ROLL UP is Page Down and ROLL DOWN is Page Up, HOME/CLR is Home). Printable
// characters arrive as typed text instead (platform/common/typed_text.h), unless CTRL or Alt
// is held with a letter.

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>

#include "platform/common/keyboard_bios.h"

namespace rumo::platform {

// The key press of a key with SDL's modifier state, or nothing for a key that comes as typed
// text or is none of the machine's.
std::optional<KeyPress> windowKeyPress(SDL_Keycode key, std::uint16_t modifiers);

}  // namespace rumo::platform
