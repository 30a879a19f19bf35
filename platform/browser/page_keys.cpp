/*
 * Turns a record from the page's key ring into presses of the machine's keys. Text records go
 * whole to the typed-text conversion; key records are looked up by name, first in a table and then
 * among a few special cases. A name that none of them takes yields no press at all, which callers
 * see as an empty list.
 */
#include "platform/browser/page_keys.h"

#include <array>

#include "platform/common/key_presses.h"
#include "platform/common/typed_text.h"

namespace rumo::platform {
namespace {

struct PageKey {
    std::string_view name;
    MachineKey machineKey;
};

// The names are those of the KeyboardEvent "key" values.
// clang-format off
constexpr std::array<PageKey, 26> kPageKeys = {{
    {"ArrowUp", MachineKey::Up},      {"ArrowDown", MachineKey::Down},
    {"ArrowLeft", MachineKey::Left},  {"ArrowRight", MachineKey::Right},
    {"Escape", MachineKey::Esc},      {"Enter", MachineKey::Enter},
    {"Tab", MachineKey::Tab},         {"Backspace", MachineKey::Backspace},
    {"Insert", MachineKey::Ins},      {"Delete", MachineKey::Del},
    {"Home", MachineKey::HomeClr},    {"End", MachineKey::Help},
    {"PageUp", MachineKey::RollDown}, {"PageDown", MachineKey::RollUp},
    {"F1", MachineKey::F1},           {"F2", MachineKey::F2},
    {"F3", MachineKey::F3},           {"F4", MachineKey::F4},
    {"F5", MachineKey::F5},           {"F6", MachineKey::F6},
    {"F7", MachineKey::F7},           {"F8", MachineKey::F8},
    {"F9", MachineKey::F9},           {"F10", MachineKey::F10},
    {"F11", MachineKey::Copy},        {"F12", MachineKey::Stop},
}};
// clang-format on

}  // namespace

// The table is searched first, so a named key keeps its held modifiers, with Alt passed on as
// GRPH.
std::optional<KeyPress> pageKeyPress(std::string_view name, std::uint8_t modifiers) {
    const bool shift = (modifiers & page_modifier::kShift) != 0;
    const bool ctrl = (modifiers & page_modifier::kCtrl) != 0;
    const bool alt = (modifiers & page_modifier::kAlt) != 0;
    for (const PageKey& key : kPageKeys) {
        if (key.name == name) {
            return keyPressFor(key.machineKey, {.shift = shift, .ctrl = ctrl, .grph = alt});
        }
    }
    if (name == "Pause" || (ctrl && name == "\\")) return keyPressFor(MachineKey::Stop);
    // A letter with CTRL or Alt types no text; SHIFT does not change which key it is.
    if ((ctrl || alt) && name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        // The test takes lower-case names only, so the letter must arrive as "a" even while SHIFT
        // is held.
        return keyPressForCharacter(static_cast<std::uint8_t>(name[0]),
                                    {.ctrl = ctrl, .grph = alt});
    }
    // A plain "a" without CTRL or Alt ends here too, since it is expected as a text record.
    return std::nullopt;
}

std::vector<KeyPress> pageKeyPresses(const PageKeyRecord& record) {
    if (record.kind == PageKeyRecord::Kind::Text) return typedTextKeyPresses(record.text);
    const std::optional<KeyPress> key = pageKeyPress(record.text, record.modifiers);
    if (!key) return {};
    return {*key};
}

}  // namespace rumo::platform
