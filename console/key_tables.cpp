/*
 * Turns a two-byte key code into a key string: a Shift-JIS pair unchanged, three special keys as
 * one byte, and function and edit keys as a zero byte and a number. translateKey returns nullopt
 * for a code that fits none of these.
 */
#include "console/key_tables.h"

#include "document/strings.h"
#include "platform/shift_jis.h"

namespace rumo {

namespace shift_jis = platform::shift_jis;

namespace {

ByteString keyNumber(std::uint8_t number) {
    ByteString key;
    key.push(0);
    key.push(number);
    return key;
}

// Two runs of ten codes map to consecutive numbers: 0x22 gives 59 + 2 = 61, and 0x2B gives 84 + 1
// = 85.
std::optional<std::uint8_t> functionKeyNumber(std::uint8_t second) {
    if (second >= 0x20 && second <= 0x29) return static_cast<std::uint8_t>(59 + second - 0x20);
    if (second >= 0x2A && second <= 0x33) return static_cast<std::uint8_t>(84 + second - 0x2A);
    if (second == 0x02) return 115;
    if (second >= 'A' && second <= 'Z') return kLetterKeyNumbers[second - 'A'];
    return std::nullopt;
}

std::optional<std::uint8_t> editKeyNumber(std::uint8_t second) {
    for (const KeyNumber& key : kEditKeyNumbers) {
        if (key.secondByte == second) return key.number;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ByteString> translateKey(std::uint8_t first, std::uint8_t second) {
    if (shift_jis::isLeadByte(first)) {
        ByteString pair;
        pair.push(first);
        pair.push(second);
        return pair;
    }
    // These three get no zero byte in front and are settled before the tables are searched.
    if (first == kEditKeyPrefix && second == 0xFF) return ByteString("\xFF");
    if (first == kFunctionKeyPrefix && second == 0x80) return ByteString("\x80");
    if (first == kEditKeyPrefix && second == 0x10) return ByteString("\xFE");

    std::optional<std::uint8_t> number;
    if (first == kFunctionKeyPrefix) number = functionKeyNumber(second);
    if (first == kEditKeyPrefix) number = editKeyNumber(second);
    if (!number) return std::nullopt;
    return keyNumber(*number);
}

}  // namespace rumo
