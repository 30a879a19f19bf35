#include "platform/common/key_presses.h"

#include <array>

namespace rumo::platform {

namespace {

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

struct NamedKey {
    std::string_view name;
    std::uint8_t character = 0;
    std::uint8_t keyCode = 0;
};

// Programmable keys carry no character: the console reads their definitions instead.
constexpr std::array<NamedKey, 32> kNamedKeys = {{
    {"up", 0x00, key_code::kUp},
    {"down", 0x00, key_code::kDown},
    {"left", 0x00, key_code::kLeft},
    {"right", 0x00, key_code::kRight},
    {"esc", 0x1B, key_code::kEsc},
    {"enter", 0x0D, key_code::kReturn},
    {"tab", 0x09, key_code::kTab},
    {"bs", 0x08, key_code::kBackspace},
    {"space", 0x20, key_code::kSpace},
    {"comma", 0x2C, 0x30},
    {"copy", 0x00, key_code::kCopy},
    {"ins", 0x00, key_code::kIns},
    {"del", 0x00, key_code::kDel},
    {"home", 0x00, key_code::kHomeClr},
    {"help", 0x00, key_code::kHelp},
    {"rollup", 0x00, key_code::kRollUp},
    {"rolldown", 0x00, key_code::kRollDown},
    {"f1", 0x00, key_code::kF1},
    {"f2", 0x00, key_code::kF1 + 1},
    {"f3", 0x00, key_code::kF1 + 2},
    {"f4", 0x00, key_code::kF1 + 3},
    {"f5", 0x00, key_code::kF1 + 4},
    {"f6", 0x00, key_code::kF1 + 5},
    {"f7", 0x00, key_code::kF1 + 6},
    {"f8", 0x00, key_code::kF1 + 7},
    {"f9", 0x00, key_code::kF1 + 8},
    {"f10", 0x00, key_code::kF1 + 9},
    // The shift keys on their own, as the keyboard reports them while the program is paused.
    {"shift", 0x00, key_code::kShift},
    {"caps", 0x00, key_code::kCaps},
    {"kana", 0x00, key_code::kKana},
    {"grph", 0x00, key_code::kGrph},
    {"ctrl", 0x00, key_code::kCtrl},
}};

struct Modifier {
    std::string_view prefix;
    std::uint8_t shiftBit = 0;
};

constexpr std::array<Modifier, 3> kModifiers = {{
    {"shift-", shift_bit::kShift},
    {"ctrl-", shift_bit::kCtrl},
    {"grph-", shift_bit::kGrph},
}};

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<KeyPress> baseKeyByName(std::string_view name) {
    if (name == "stop") {
        return KeyPress{{0x00, key_code::kStop}, 0, true};
    }
    for (const NamedKey& key : kNamedKeys) {
        if (key.name == name) return KeyPress{{key.character, key.keyCode}, 0, false};
    }
    if (name.size() == 1) return keyPressForCharacter(static_cast<std::uint8_t>(name[0]));
    if (name.size() == 3 && name[0] == 'x') {
        auto high = hexDigit(name[1]);
        auto low = hexDigit(name[2]);
        if (high && low) {
            auto byte = static_cast<std::uint8_t>(*high * 16 + *low);
            return KeyPress{{byte, kNoKeyCode}, 0, false};
        }
    }
    return std::nullopt;
}

bool isLetter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<KeyPress> keyPressForCharacter(std::uint8_t character) {
    for (const CharacterKey& key : kCharacterKeys) {
        if (key.unshifted != 0 && static_cast<std::uint8_t>(key.unshifted) == character) {
            return KeyPress{{character, key.keyCode}, 0, false};
        }
        if (key.shifted != 0 && static_cast<std::uint8_t>(key.shifted) == character) {
            return KeyPress{{character, key.keyCode}, shift_bit::kShift, false};
        }
    }
    if (character == ' ') return KeyPress{{0x20, key_code::kSpace}, 0, false};
    return std::nullopt;
}

std::optional<KeyPress> keyPressByName(std::string_view name) {
    std::uint8_t held = 0;
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const Modifier& modifier : kModifiers) {
            if (name.size() > modifier.prefix.size() && name.starts_with(modifier.prefix)) {
                held |= modifier.shiftBit;
                name.remove_prefix(modifier.prefix.size());
                stripped = true;
            }
        }
    }
    auto key = baseKeyByName(name);
    if (!key) return std::nullopt;
    if (held == 0 || key->isStop) return key;

    std::uint8_t& character = key->entry.character;
    if ((held & shift_bit::kShift) != 0 && character >= 'a' && character <= 'z') {
        character = static_cast<std::uint8_t>(character - 'a' + 'A');
    }
    if ((held & shift_bit::kCtrl) != 0 && isLetter(character)) {
        character = static_cast<std::uint8_t>(character & 0x1F);
    }
    key->shiftState = static_cast<std::uint8_t>(key->shiftState | held);
    return key;
}

}  // namespace rumo::platform
