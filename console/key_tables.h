#pragma once
// The keyboard's fixed facts: the program's function-key definitions, which make the
// function and cursor keys arrive as prefixed byte pairs, and the translation of those
// pairs into the key numbers the program sees.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/keyboard.h"
#include "runtime/byte_string.h"

namespace rumo {

inline constexpr std::uint8_t kFunctionKeyPrefix = 0x80;
inline constexpr std::uint8_t kEditKeyPrefix = 0xFF;

// Second bytes of the program's definitions.
inline constexpr std::uint8_t kFirstFunctionKeyByte = 0x20;       // F1..F10: 20h..29h
inline constexpr std::uint8_t kFirstShiftFunctionKeyByte = 0x2A;  // SHIFT+F1..F10: 2Ah..33h

struct KeyNumber {
    std::uint8_t secondByte = 0;
    std::uint8_t number = 0;
};

inline constexpr std::array<KeyNumber, 16> kEditKeyNumbers = {{
    {0x18, 81},
    {0x19, 73},
    {0x12, 82},
    {0x7F, 83},
    {0x1E, 72},
    {0x1D, 75},
    {0x1C, 77},
    {0x1F, 80},
    {0x0B, 71},
    {0x0E, 79},
    {0x02, 115},
    {0x05, 117},
    {0x06, 116},
    {0x0C, 119},
    {0x1A, 118},
    {0xFE, 3},
}};

// The letters after the 80h prefix, A..Z, by the keyboard's scan numbers.
inline constexpr std::array<std::uint8_t, 26> kLetterKeyNumbers = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// 20 entries of 16 bytes for F1..F10 and SHIFT+F1..F10, then 11 entries of 6 bytes for the
// editing keys; each entry is its two bytes followed by zeros.
constexpr platform::FunctionKeyDefinitions makeProgramFunctionKeys() {
    platform::FunctionKeyDefinitions table{};
    for (int key = 0; key < 20; ++key) {
        table[key * 16] = kFunctionKeyPrefix;
        table[key * 16 + 1] = static_cast<std::uint8_t>(kFirstFunctionKeyByte + key);
    }
    // ROLL UP, ROLL DOWN, INS, DEL, Up, Left, Right, Down, HOME/CLR, HELP, SHIFT+HOME/CLR.
    constexpr std::array<std::uint8_t, 11> kEditKeyBytes = {0x18, 0x19, 0x12, 0x7F, 0x1E, 0x1D,
                                                            0x1C, 0x1F, 0x0B, 0x01, 0x0B};
    for (int key = 0; key < 11; ++key) {
        table[320 + key * 6] = kEditKeyPrefix;
        table[320 + key * 6 + 1] = kEditKeyBytes[key];
    }
    return table;
}
inline constexpr platform::FunctionKeyDefinitions kProgramFunctionKeys = makeProgramFunctionKeys();

// A pair read from the console as the program hands it over: a Shift-JIS pair as it is, a
// doubled prefix as one byte, a known prefixed pair as 0 and its key number; an unknown
// prefixed pair is dropped (nothing).
std::optional<ByteString> translateKey(std::uint8_t first, std::uint8_t second);

}  // namespace rumo
