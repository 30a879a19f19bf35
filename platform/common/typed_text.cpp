#include "platform/common/typed_text.h"

#include <span>

#include "platform/char_codes.h"
#include "platform/common/key_presses.h"
#include "platform/common/text_conversion.h"

namespace rumo::platform {

KeyPress keyPressForAsciiByte(std::uint8_t byte) {
    switch (byte) {
        case 0x1C:
            return keyPressFor(MachineKey::Stop);  // CTRL+\ stands in for the STOP key
        case char_code::kEscape:
            return keyPressFor(MachineKey::Esc);
        case 0x0A:
        case 0x0D:
            return keyPressFor(MachineKey::Enter);
        case 0x09:
            return keyPressFor(MachineKey::Tab);
        case 0x08:
        case 0x7F:
            return keyPressFor(MachineKey::Backspace);
        default:
            break;
    }
    if (byte >= 0x01 && byte <= 0x1A)
        return keyPressForControlLetter(static_cast<char>('a' + byte - 1));
    if (std::optional<KeyPress> key = keyPressForCharacter(byte)) return *key;
    return keyPressForRawByte(byte);
}

void appendTypedCharacter(std::vector<KeyPress>& keys, char32_t codePoint) {
    if (codePoint < 0x80) {
        keys.push_back(keyPressForAsciiByte(static_cast<std::uint8_t>(codePoint)));
        return;
    }
    // A lone byte in the ASCII range (the yen sign, the overline) is the key that types it;
    // the bytes of a pair come with no key of their own, a trail byte in that range too.
    const TypedBytes typed = typedCharacterToShiftJis(codePoint);
    if (typed.size == 1 && typed.bytes[0] < 0x80) {
        keys.push_back(keyPressForAsciiByte(typed.bytes[0]));
        return;
    }
    for (std::size_t index = 0; index < typed.size; ++index) {
        keys.push_back(keyPressForRawByte(typed.bytes[index]));
    }
}

std::vector<KeyPress> typedTextKeyPresses(std::string_view utf8) {
    std::vector<KeyPress> keys;
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(utf8.data()),
                                       utf8.size());
    while (!rest.empty()) {
        const Utf8Character character = decodeUtf8Character(rest);
        if (character.codePoint) appendTypedCharacter(keys, *character.codePoint);
        rest = rest.subspan(character.length);
    }
    return keys;
}

}  // namespace rumo::platform
