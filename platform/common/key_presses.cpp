/*
 * Builds KeyPress values from three read-only tables: printable characters by key code, the stored
 * entry of each MachineKey, and the names used in scripts. The builder functions here all finish
 * in withModifiers, the one place where held keys change the character and the shift state. A
 * script name first loses its modifier prefixes, is then resolved to a base key, and last gets the
 * collected modifiers applied. Nothing is kept between calls, so the functions can be called in
 * any order.
 */
#include "platform/common/key_presses.h"

#include <array>
#include <cassert>

namespace rumo::platform {

namespace {

// One key with the character it types alone and with SHIFT. A 0 marks a side that types nothing,
// so searches must skip it.
struct CharacterKey {
    std::uint8_t keyCode = 0;
    char unshifted = 0;
    char shifted = 0;  // 0: the key types nothing with SHIFT
};

// The keys of the machine's JIS layout that type printable characters.
constexpr std::array<CharacterKey, 48> kCharacterKeys = {{
    {0x01, '1', '!'}, {0x02, '2', '"'},  {0x03, '3', '#'},  {0x04, '4', '$'}, {0x05, '5', '%'},
    {0x06, '6', '&'}, {0x07, '7', '\''}, {0x08, '8', '('},  {0x09, '9', ')'}, {0x0A, '0', 0},
    {0x0B, '-', '='}, {0x0C, '^', '~'},  {0x0D, '\\', '|'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'},
    {0x12, 'e', 'E'}, {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'},
    {0x17, 'i', 'I'}, {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '@', '`'}, {0x1B, '[', '{'},
    {0x1D, 'a', 'A'}, {0x1E, 's', 'S'},  {0x1F, 'd', 'D'},  {0x20, 'f', 'F'}, {0x21, 'g', 'G'},
    {0x22, 'h', 'H'}, {0x23, 'j', 'J'},  {0x24, 'k', 'K'},  {0x25, 'l', 'L'}, {0x26, ';', '+'},
    {0x27, ':', '*'}, {0x28, ']', '}'},  {0x29, 'z', 'Z'},  {0x2A, 'x', 'X'}, {0x2B, 'c', 'C'},
    {0x2C, 'v', 'V'}, {0x2D, 'b', 'B'},  {0x2E, 'n', 'N'},  {0x2F, 'm', 'M'}, {0x30, ',', '<'},
    {0x31, '.', '>'}, {0x32, '/', '?'},  {0x33, 0, '_'},
}};

// The entry each machine key stores, in the order of MachineKey. Programmable keys carry no
// character: the console reads their definitions instead.
constexpr std::array<KeyEntry, 32> kMachineKeyEntries = {{
    {0x00, key_code::kUp},     {0x00, key_code::kDown},      {0x00, key_code::kLeft},
    {0x00, key_code::kRight},  {0x1B, key_code::kEsc},       {0x0D, key_code::kReturn},
    {0x09, key_code::kTab},    {0x08, key_code::kBackspace}, {0x20, key_code::kSpace},
    {0x00, key_code::kCopy},   {0x00, key_code::kStop},      {0x00, key_code::kIns},
    {0x00, key_code::kDel},    {0x00, key_code::kHomeClr},   {0x00, key_code::kHelp},
    {0x00, key_code::kRollUp}, {0x00, key_code::kRollDown},  {0x00, key_code::kF1},
    {0x00, key_code::kF1 + 1}, {0x00, key_code::kF1 + 2},    {0x00, key_code::kF1 + 3},
    {0x00, key_code::kF1 + 4}, {0x00, key_code::kF1 + 5},    {0x00, key_code::kF1 + 6},
    {0x00, key_code::kF1 + 7}, {0x00, key_code::kF1 + 8},    {0x00, key_code::kF1 + 9},
    {0x00, key_code::kShift},  {0x00, key_code::kCaps},      {0x00, key_code::kKana},
    {0x00, key_code::kGrph},   {0x00, key_code::kCtrl},
}};
// Catches a table whose length no longer fits the enum, as long as Ctrl stays the last enumerator.
// It does not see two swapped entries, which would compile and give both keys the wrong code.
static_assert(kMachineKeyEntries.size() == static_cast<std::size_t>(MachineKey::Ctrl) + 1);

// Names are matched exactly, in lower case: "up" is a key, "UP" is not.
struct NamedKey {
    std::string_view name;
    MachineKey key;
};

// The names of the machine keys in key scripts.
constexpr std::array<NamedKey, 32> kNamedKeys = {{
    {"up", MachineKey::Up},
    {"down", MachineKey::Down},
    {"left", MachineKey::Left},
    {"right", MachineKey::Right},
    {"esc", MachineKey::Esc},
    {"enter", MachineKey::Enter},
    {"tab", MachineKey::Tab},
    {"bs", MachineKey::Backspace},
    {"space", MachineKey::Space},
    {"copy", MachineKey::Copy},
    {"stop", MachineKey::Stop},
    {"ins", MachineKey::Ins},
    {"del", MachineKey::Del},
    {"home", MachineKey::HomeClr},
    {"help", MachineKey::Help},
    {"rollup", MachineKey::RollUp},
    {"rolldown", MachineKey::RollDown},
    {"f1", MachineKey::F1},
    {"f2", MachineKey::F2},
    {"f3", MachineKey::F3},
    {"f4", MachineKey::F4},
    {"f5", MachineKey::F5},
    {"f6", MachineKey::F6},
    {"f7", MachineKey::F7},
    {"f8", MachineKey::F8},
    {"f9", MachineKey::F9},
    {"f10", MachineKey::F10},
    {"shift", MachineKey::Shift},
    {"caps", MachineKey::Caps},
    {"kana", MachineKey::Kana},
    {"grph", MachineKey::Grph},
    {"ctrl", MachineKey::Ctrl},
}};

struct NamedModifier {
    std::string_view prefix;
    KeyModifiers held;
};

constexpr std::array<NamedModifier, 3> kNamedModifiers = {{
    {"shift-", {.shift = true}},
    {"ctrl-", {.ctrl = true}},
    {"grph-", {.grph = true}},
}};

// The value of one hex digit in either case: 'b' and 'B' both give 11.
std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

bool isLetter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::uint8_t shiftBits(KeyModifiers held) {
    return static_cast<std::uint8_t>((held.shift ? shift_bit::kShift : 0) |
                                     (held.ctrl ? shift_bit::kCtrl : 0) |
                                     (held.grph ? shift_bit::kGrph : 0));
}

// The union of both sets, so a repeated prefix changes nothing.
KeyModifiers joined(KeyModifiers a, KeyModifiers b) {
    return {a.shift || b.shift, a.ctrl || b.ctrl, a.grph || b.grph};
}

// Resolves a name without prefixes. The table is searched first; its names are all longer than one
// character, so they cannot hide a printable character's own name.
std::optional<KeyPress> baseKeyByName(std::string_view name) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == name) return keyPressFor(named.key);
    }
    // The character that separates a script's keys has a name of its own.
    if (name == "comma") return keyPressForCharacter(',');
    // A lone "x" ends here as the letter; only the three-character form below is a raw byte.
    if (name.size() == 1) return keyPressForCharacter(static_cast<std::uint8_t>(name[0]));
    if (name.size() == 3 && name[0] == 'x') {
        auto high = hexDigit(name[1]);
        auto low = hexDigit(name[2]);
        // "x1B" gives 1 * 16 + 11 = 27; the highest, "xFF", gives 255 and still fits the byte.
        if (high && low) return keyPressForRawByte(static_cast<std::uint8_t>(*high * 16 + *low));
    }
    return std::nullopt;
}

}  // namespace

// Applying the same modifiers twice gives the same result: the bits are ORed in, and a capital or
// a control code is not converted again.
KeyPress withModifiers(KeyPress key, KeyModifiers held) {
    if (key.isStop) return key;
    std::uint8_t& character = key.entry.character;
    if (held.shift && character >= 'a' && character <= 'z') {
        character = static_cast<std::uint8_t>(character - 'a' + 'A');
    }
    // Masking to the low five bits gives the same code for both cases: 'c' (63h) and 'C' (43h)
    // become 03h. Other characters keep their value and only gain the CTRL bit.
    if (held.ctrl && isLetter(character)) character = static_cast<std::uint8_t>(character & 0x1F);
    key.shiftState = static_cast<std::uint8_t>(key.shiftState | shiftBits(held));
    return key;
}

KeyPress keyPressFor(MachineKey key, KeyModifiers held) {
    // The enum value is the index, without a range check.
    const KeyEntry entry = kMachineKeyEntries[static_cast<std::size_t>(key)];
    return withModifiers(KeyPress{entry, 0, key == MachineKey::Stop}, held);
}

std::optional<KeyPress> keyPressForCharacter(std::uint8_t character, KeyModifiers held) {
    for (const CharacterKey& key : kCharacterKeys) {
        // Without the test for 0, byte 0 would match a key side that types nothing.
        if (key.unshifted != 0 && static_cast<std::uint8_t>(key.unshifted) == character) {
            return withModifiers(KeyPress{{character, key.keyCode}, 0, false}, held);
        }
        if (key.shifted != 0 && static_cast<std::uint8_t>(key.shifted) == character) {
            // The SHIFT needed to type the character is set here and stays set, whatever the
            // caller holds: '!' is key 01h with SHIFT.
            return withModifiers(KeyPress{{character, key.keyCode}, shift_bit::kShift, false},
                                 held);
        }
    }
    // Space has no row in kCharacterKeys, being a MachineKey, so it is answered here.
    if (character == ' ') return keyPressFor(MachineKey::Space, held);
    return std::nullopt;
}

KeyPress keyPressForControlLetter(char letter, KeyModifiers held) {
    assert(isLetter(static_cast<std::uint8_t>(letter)));
    held.ctrl = true;
    // All 26 letters are in kCharacterKeys in both cases, so a call that meets the precondition
    // never gets the empty KeyPress.
    return keyPressForCharacter(static_cast<std::uint8_t>(letter), held).value_or(KeyPress{});
}

KeyPress keyPressForRawByte(std::uint8_t byte, KeyModifiers held) {
    return withModifiers(KeyPress{{byte, kNoKeyCode}, 0, false}, held);
}

std::optional<KeyPress> keyPressByName(std::string_view name) {
    KeyModifiers held;
    // Prefixes may come in any order, so the loop runs until a pass strips nothing: "ctrl-shift-a"
    // loses "ctrl-" in the first pass and "shift-" in the second.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const NamedModifier& modifier : kNamedModifiers) {
            // The name must be longer than the prefix, so something is always left to look up:
            // "ctrl--" is CTRL with the minus key, while "ctrl-" alone stays whole and is unknown.
            if (name.size() > modifier.prefix.size() && name.starts_with(modifier.prefix)) {
                held = joined(held, modifier.held);
                name.remove_prefix(modifier.prefix.size());
                stripped = true;
            }
        }
    }
    const std::optional<KeyPress> key = baseKeyByName(name);
    if (!key) return std::nullopt;
    return withModifiers(*key, held);
}

}  // namespace rumo::platform
