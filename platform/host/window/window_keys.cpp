/*
 * Translates an SDL key code and modifier mask into a machine key press by trying a fixed table
 * first, then CTRL with backslash, then letters held with CTRL or Alt. The first rule that matches
 * decides, and a key matching none yields nothing. It keeps no state between calls.
 */
#include "platform/host/window/window_keys.h"

#include <array>

#include "platform/common/key_presses.h"

namespace rumo::platform {
namespace {

struct WindowKey {
    SDL_Keycode key;
    MachineKey machineKey;
};

// clang-format off
constexpr std::array<WindowKey, 28> kWindowKeys = {{
    {SDLK_UP, MachineKey::Up},          {SDLK_DOWN, MachineKey::Down},
    {SDLK_LEFT, MachineKey::Left},      {SDLK_RIGHT, MachineKey::Right},
    {SDLK_ESCAPE, MachineKey::Esc},     {SDLK_RETURN, MachineKey::Enter},
    {SDLK_KP_ENTER, MachineKey::Enter}, {SDLK_TAB, MachineKey::Tab},
    {SDLK_BACKSPACE, MachineKey::Backspace},
    {SDLK_INSERT, MachineKey::Ins},     {SDLK_DELETE, MachineKey::Del},
    {SDLK_HOME, MachineKey::HomeClr},   {SDLK_END, MachineKey::Help},
    {SDLK_PAGEUP, MachineKey::RollDown}, {SDLK_PAGEDOWN, MachineKey::RollUp},
    {SDLK_F1, MachineKey::F1},          {SDLK_F2, MachineKey::F2},
    {SDLK_F3, MachineKey::F3},          {SDLK_F4, MachineKey::F4},
    {SDLK_F5, MachineKey::F5},          {SDLK_F6, MachineKey::F6},
    {SDLK_F7, MachineKey::F7},          {SDLK_F8, MachineKey::F8},
    {SDLK_F9, MachineKey::F9},          {SDLK_F10, MachineKey::F10},
    {SDLK_F11, MachineKey::Copy},       {SDLK_F12, MachineKey::Stop},
    {SDLK_PAUSE, MachineKey::Stop},
}};
// clang-format on

}  // namespace

std::optional<KeyPress> windowKeyPress(SDL_Keycode key, std::uint16_t modifiers) {
    // Each KMOD mask covers the left and right key together, so a non-zero result means either is
    // down.
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    for (const WindowKey& entry : kWindowKeys) {
        if (entry.key == key) {
            return keyPressFor(entry.machineKey, {.shift = shift, .ctrl = ctrl, .grph = alt});
        }
    }
    // CTRL only selects STOP here and is not passed on, unlike CTRL+F12, whose press carries it.
    if (ctrl && key == SDLK_BACKSLASH) return keyPressFor(MachineKey::Stop);
    // A letter with CTRL or Alt types no text; SHIFT does not change which key it is.
    if ((ctrl || alt) && key >= SDLK_a && key <= SDLK_z) {
        // SDL's letter codes are the lower-case ASCII values, so the cast loses nothing:
        // CTRL+SHIFT+C passes 'c' with ctrl set.
        return keyPressForCharacter(static_cast<std::uint8_t>(key), {.ctrl = ctrl, .grph = alt});
    }
    return std::nullopt;
}

}  // namespace rumo::platform
